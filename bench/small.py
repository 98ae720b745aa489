"""The small values: the fixed cost of a call, and documents the size of a
request or an event. One table for the benchmark's small-value section,
bench/instructions.sh and bench/ab.py.
"""

import json
from dataclasses import dataclass
from typing import Callable

from . import corpus, operations, units


@dataclass(frozen=True)
class Small:
    name: str  # what instructions.sh and ab.py take
    make: Callable  # (corpus directory) -> the value
    about: str | None = None  # the reports' words for it; None: its JSON


def _first_event(directory):
    return json.loads(_document(directory, "github_events"))[0]


def _first_status(directory):
    return json.loads(_document(directory, "twitter"))["statuses"][0]


def _document(directory, name):
    ((_, data),) = corpus.select(directory, [name])
    return data


SMALL = (
    Small("none", lambda _: None),
    Small("one", lambda _: 1),
    Small("empty_list", lambda _: []),
    Small("one_key", lambda _: {"a": 1}),
    Small("two_ints", lambda _: [1, 2]),
    Small("tiny_dict", lambda _: {"id": 7, "ok": True, "name": "x"}),
    Small("ten_ints", lambda _: list(range(10))),
    Small("ten_floats", lambda _: [i / 7 for i in range(10)], "10 floats (i / 7)"),
    Small("event", _first_event, "one event of github_events"),
    Small("status", _first_status, "one status of twitter"),
)

NAMES = tuple(small.name for small in SMALL)


def subjects(directory):
    """Decoders read a value's compact JSON, the encoders' output."""
    return [operations.make_subject(small.name, operations.compact_json(small.make(directory))) for small in SMALL]


def describe(subject):
    """What the reports show of a value: its JSON, or words and a size."""
    small = next(s for s in SMALL if s.name == subject.name)
    return {"name": subject.name, "bytes": len(subject.data), "about": small.about,
            "json": None if small.about else subject.text}


def load(name, directory=None):
    """(bytes, value) of a small value or of a corpus document, by name."""
    directory = directory or corpus.default_directory()
    for small in SMALL:
        if small.name == name:
            value = small.make(directory)
            return operations.compact_json(value), value
    if name not in corpus.available(directory):
        raise SystemExit(f"bench: no small value or document {name}; small values: {', '.join(NAMES)}; "
                         f"documents: {', '.join(corpus.available(directory))}")
    data = _document(directory, name)
    return data, json.loads(data)


def title(description, code=str):
    """A value as the reports name it; `code` marks up JSON text."""
    if description["json"] is not None:
        return code(description["json"])
    return f"{description['about']} ({units.size(description['bytes'])})"
