"""What is measured: per operation, each library's call and how to check it.

Every encoder is asked for what korvel writes: compact JSON with non-ASCII
text kept as is, so that all of them do the same work. All encoders encode
the one value that the standard library decoded.
"""

import json
import marshal
from dataclasses import dataclass, replace
from functools import partial
from typing import Callable


@dataclass(frozen=True)
class Subject:
    """One document in the forms the calls take."""

    name: str
    data: bytes  # the document as stored
    value: object  # decoded by the standard library
    compact: bytes  # the value as compact UTF-8 JSON, the encoders' output
    text: str  # the same as str
    blob: bytes  # the value as marshal data


def compact_json(value):
    """The encoders' output: korvel's, compact with non-ASCII text kept."""
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


def make_subject(name, data):
    value = json.loads(data)
    compact = compact_json(value)
    return Subject(name, data, value, compact, compact.decode(), marshal.dumps(value))


def fresh_copy(subject):
    """The same document in objects of its own (for another thread)."""
    return make_subject(subject.name, bytes(bytearray(subject.data)))


class WrongResult(Exception):
    pass


def canonical(value):
    # Compares types as well as values: 1 and 1.0 and True differ here.
    return json.dumps(value, ensure_ascii=False)


def check_value(subject, result):
    if canonical(result) != canonical(subject.value):
        raise WrongResult("decoded value differs from json.loads")


def check_json(kind, subject, result):
    if not isinstance(result, kind):
        raise WrongResult(f"returned {type(result).__name__}, not {kind.__name__}")
    if canonical(json.loads(result)) != canonical(subject.value):
        raise WrongResult("output does not decode back to the value")


def check_marshal(subject, result):
    if canonical(marshal.loads(result)) != canonical(subject.value):
        raise WrongResult("marshal data does not load back to the value")


def check_copy_of(field, subject, result):
    if bytes(result) != getattr(subject, field):
        raise WrongResult("copy differs")


def check_text_copy(subject, result):
    if result != subject.text:
        raise WrongResult("copy differs")


def check_accepts(subject, result):
    # Any return is acceptance; rejection of broken input is checked apart.
    pass


@dataclass(frozen=True)
class Entry:
    operation: str
    library: str
    call: str  # what the reports show
    role: str  # "korvel", "peer" or "floor"
    factory: Callable  # (module, subject) -> zero-argument callable
    check: Callable  # (subject, result) -> None, raises WrongResult


def broken(subject):
    """The document cut in half: every validator must reject it."""
    return replace(subject, data=subject.data[: len(subject.data) // 2])


def _simdjson_parse(module, subject):
    # One parser reused across calls, as its documentation advises.
    return partial(module.Parser().parse, subject.data)


_check_bytes = partial(check_json, bytes)
_check_str = partial(check_json, str)
_copy_data = partial(check_copy_of, "data")
_copy_compact = partial(check_copy_of, "compact")

# Compact, non-ASCII kept: korvel's output, asked of the str encoders too.
_COMPACT = {"ensure_ascii": False, "separators": (",", ":")}

ENTRIES = (
    # decode: the document's bytes to Python objects
    Entry("decode", "korvel", "korvel.loadb", "korvel", lambda m, s: partial(m.loadb, s.data), check_value),
    Entry("decode", "orjson", "orjson.loads", "peer", lambda m, s: partial(m.loads, s.data), check_value),
    Entry("decode", "msgspec", "msgspec.json.decode", "peer", lambda m, s: partial(m.decode, s.data), check_value),
    Entry("decode", "rapidjson", "rapidjson.loads", "peer", lambda m, s: partial(m.loads, s.data), check_value),
    Entry("decode", "ujson", "ujson.loads", "peer", lambda m, s: partial(m.loads, s.data), check_value),
    Entry("decode", "simplejson", "simplejson.loads", "peer", lambda m, s: partial(m.loads, s.data), check_value),
    Entry("decode", "json", "json.loads", "peer", lambda m, s: partial(m.loads, s.data), check_value),
    Entry("decode", "marshal", "marshal.loads", "floor", lambda m, s: partial(m.loads, s.blob), check_value),
    Entry("decode", "copy", "bytearray(document)", "floor", lambda m, s: partial(m.bytearray, s.data), _copy_data),
    # encode to bytes: the value to UTF-8 JSON
    Entry("encode-bytes", "korvel", "korvel.dumpb", "korvel", lambda m, s: partial(m.dumpb, s.value), _check_bytes),
    Entry("encode-bytes", "orjson", "orjson.dumps", "peer", lambda m, s: partial(m.dumps, s.value), _check_bytes),
    Entry("encode-bytes", "msgspec", "msgspec.json.encode", "peer", lambda m, s: partial(m.encode, s.value), _check_bytes),
    Entry("encode-bytes", "marshal", "marshal.dumps", "floor", lambda m, s: partial(m.dumps, s.value), check_marshal),
    Entry("encode-bytes", "copy", "bytearray(output)", "floor", lambda m, s: partial(m.bytearray, s.compact), _copy_compact),
    # encode to str: the same, for the encoders that produce text
    Entry("encode-str", "korvel", "korvel.dumps", "korvel", lambda m, s: partial(m.dumps, s.value), _check_str),
    Entry(
        "encode-str", "rapidjson", "rapidjson.dumps", "peer",
        lambda m, s: partial(m.dumps, s.value, ensure_ascii=False), _check_str,
    ),
    Entry(
        "encode-str", "ujson", "ujson.dumps", "peer",
        lambda m, s: partial(m.dumps, s.value, ensure_ascii=False, escape_forward_slashes=False), _check_str,
    ),
    Entry(
        "encode-str", "simplejson", "simplejson.dumps", "peer",
        lambda m, s: partial(m.dumps, s.value, **_COMPACT), _check_str,
    ),
    Entry("encode-str", "json", "json.dumps", "peer", lambda m, s: partial(m.dumps, s.value, **_COMPACT), _check_str),
    # Writing the result str's storage: non-ASCII text takes 2 or 4 bytes a
    # character there, however the encoder works.
    Entry(
        "encode-str", "copy", "copy of output str", "floor",
        lambda m, s: partial(m.str.join, "", (s.text, "")), check_text_copy,
    ),
    # validate: accept or reject the document's bytes without building objects
    Entry("validate", "korvel", "korvel.Fragment", "korvel", lambda m, s: partial(m.Fragment, s.data), check_accepts),
    Entry("validate", "simdjson", "simdjson.Parser().parse", "peer", _simdjson_parse, check_accepts),
    Entry("validate", "copy", "bytearray(document)", "floor", lambda m, s: partial(m.bytearray, s.data), _copy_data),
)

OPERATIONS = ("decode", "encode-bytes", "encode-str", "validate")

TITLES = {
    "decode": "decode: bytes to Python objects",
    "encode-bytes": "encode to bytes: Python objects to UTF-8 JSON",
    "encode-str": "encode to str: Python objects to JSON text",
    "validate": "validate: check the bytes are JSON",
}


def throughput_bytes(operation, subject):
    """The byte count a figure's MB/s is measured in: what is read or written."""
    return len(subject.compact) if operation.startswith("encode") else len(subject.data)
