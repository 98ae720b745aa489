"""Types of korvel, a JSON encoder and decoder written in C++."""

from collections.abc import Callable
from typing import Any, SupportsIndex, final

__all__ = ["loads", "loadb", "dumps", "dumpb", "Fragment"]

# Each object_hook must be a Python function (def or lambda); other
# callables are refused at run time with a TypeError.

def loads(
    json: str | bytes,
    *,
    object_hook: Callable[[dict[str, Any]], Any] | None = None,
    depth_limit: SupportsIndex | None = None,
) -> Any:
    """Deserialize a JSON-encoded value from a str or bytes.

    Malformed input raises ValueError with a note "at input location N",
    N being a byte offset into the UTF-8 input.
    """

def loadb(
    json: str | bytes,
    *,
    object_hook: Callable[[dict[str, Any]], Any] | None = None,
    depth_limit: SupportsIndex | None = None,
) -> Any:
    """Deserialize a JSON-encoded value from a str or bytes (as loads)."""

def dumps(
    value: object,
    *,
    object_hook: Callable[[Any], object] | None = None,
    check_circular: bool = True,
) -> str:
    """Serialize a value into a JSON str."""

def dumpb(
    value: object,
    *,
    object_hook: Callable[[Any], object] | None = None,
    check_circular: bool = True,
) -> bytes:
    """Serialize a value into a UTF-8 encoded JSON bytes."""

@final
class Fragment:
    """Already-encoded JSON that dumps and dumpb copy verbatim."""

    def __new__(
        cls,
        bytes: bytes,
        *,
        validate: bool = True,
        depth_limit: SupportsIndex | None = None,
    ) -> Fragment: ...
