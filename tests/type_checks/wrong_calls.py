"""Wrong uses of korvel that a type checker must report.

Each line carries an ignore comment naming the error it must cause; mypy
--strict reports an ignore comment that silences nothing, so an error that
the stubs stop reporting fails the check.
"""
import korvel


def pair(first: object, second: object) -> object:
    return first


korvel.loads("[]", indent=2)  # type: ignore[call-arg]
korvel.loads(1)  # type: ignore[arg-type]
korvel.loads(bytearray(b"[]"))  # type: ignore[arg-type]
korvel.loads("[]", None)  # type: ignore[call-arg]
korvel.loadb(b"[]", depth_limit="8")  # type: ignore[arg-type]
korvel.loadb(b"{}", object_hook=pair)  # type: ignore[arg-type]
korvel.dumps({}, sort_keys=True)  # type: ignore[call-arg]
korvel.dumps({}, check_circular="yes")  # type: ignore[arg-type]
korvel.dumpb({}, object_hook=1)  # type: ignore[arg-type]
korvel.dumpb()  # type: ignore[call-arg]
text: bytes = korvel.dumps(1)  # type: ignore[assignment]
korvel.Fragment("[1]")  # type: ignore[arg-type]
korvel.Fragment(b"[1]", False)  # type: ignore[call-arg]
korvel.Fragment(b"[1]", validate=None)  # type: ignore[arg-type]


class Raw(korvel.Fragment):  # type: ignore[misc]
    pass
