"""The libraries taking part: importing them and naming their versions."""

import importlib
import importlib.metadata
import platform
import warnings
from dataclasses import dataclass


@dataclass(frozen=True)
class Library:
    name: str
    module: str
    distribution: str | None  # None: part of Python itself


LIBRARIES = (
    Library("korvel", "korvel", "korvel"),
    Library("json", "json", None),
    Library("orjson", "orjson", "orjson"),
    Library("msgspec", "msgspec.json", "msgspec"),
    Library("ujson", "ujson", "ujson"),
    Library("simplejson", "simplejson", "simplejson"),
    Library("rapidjson", "rapidjson", "python-rapidjson"),
    Library("simdjson", "simdjson", "pysimdjson"),
    Library("marshal", "marshal", None),
    Library("copy", "builtins", None),
)


@dataclass
class Loaded:
    library: Library
    module: object | None
    version: str | None
    note: str | None  # why it is missing, or a caveat on how it runs

    @property
    def available(self):
        return self.module is not None


def _note(library, module):
    if library.name == "simplejson":
        # Without its C part simplejson is a different (much slower) library.
        try:
            importlib.import_module("simplejson._speedups")
        except ImportError:
            return "pure Python, no C speedups"
    return None


def load(library):
    try:
        with warnings.catch_warnings():
            # the free-threaded build warns about modules that want the lock
            warnings.simplefilter("ignore", RuntimeWarning)
            module = importlib.import_module(library.module)
    except ImportError as error:
        return Loaded(library, None, None, f"not installed ({error})")
    if library.distribution is None:
        version = platform.python_version()
    else:
        try:
            version = importlib.metadata.version(library.distribution)
        except importlib.metadata.PackageNotFoundError:
            version = getattr(module, "__version__", None)
    return Loaded(library, module, version, _note(library, module))


def load_all():
    return {library.name: load(library) for library in LIBRARIES}
