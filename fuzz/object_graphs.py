"""Builds a Python object graph from fuzz bytes with a small stack machine,
so that the encoder meets every supported and unsupported type, nesting,
sharing, cycles, subclasses, fragments and odd strings and numbers."""
import struct

import korvel

VALID_FRAGMENTS = [b"1", b"[1, 2]", b' {"a": null} ', b'"\\u00e9"', b"[]", b"-0.5e-3", b'"x\\"y"']


class IntSub(int):
    def __str__(self):
        return '"injected"'

    __repr__ = __str__


class StrSub(str):
    def __str__(self):
        return "other"


class FloatSub(float):
    def __float__(self):
        return 42.0

    def __repr__(self):
        return "bad"


class ListSub(list):
    def __iter__(self):
        return iter(["not", "these"])

    def __len__(self):
        return 99


class DictSub(dict):
    def items(self):
        return [("not", "these")]

    def keys(self):
        return ["not"]


class Opaque:
    """An unsupported type."""


class Graph:
    def __init__(self):
        self.fragments = {}
        self.has_cycle = False
        self.has_invalid_fragment = False
        self._keep = []  # fragments must outlive the run: ids are their keys


class Reader:
    def __init__(self, data):
        self.data = data
        self.position = 0

    def more(self):
        return self.position < len(self.data)

    def byte(self):
        if self.position >= len(self.data):
            return 0
        value = self.data[self.position]
        self.position += 1
        return value

    def take(self, count):
        chunk = self.data[self.position : self.position + count]
        self.position += count
        return chunk


def _fragment(graph, data, validate):
    fragment = korvel.Fragment(data, validate=validate)
    graph.fragments[id(fragment)] = data
    graph._keep.append(fragment)
    return fragment


def _text(reader):
    raw = reader.take(reader.byte() % 24)
    text = raw.decode("utf-8", "replace")
    # Mix in what needs escaping and what does not.
    extras = ['"', "\\", "\n", "\x00", "\x1f", "\x7f", "/", "é", "€", "\U0001f600", "\u2028"]
    if reader.byte() % 3 == 0:
        text += extras[reader.byte() % len(extras)] * (1 + reader.byte() % 20)
    return text


def build(data):
    """Returns (value, graph facts)."""
    reader = Reader(data)
    graph = Graph()
    stack = []
    depth = {}  # nesting depth of containers, to keep the reference shallow
    # Written size of containers: sharing makes a small graph expand
    # exponentially when written out.
    weight = {}

    def pop(count):
        count = min(count, len(stack))
        items = stack[len(stack) - count :]
        del stack[len(stack) - count :]
        return items

    def level(items):
        return 1 + max((depth.get(id(item), 0) for item in items), default=0)

    def too_big(items):
        return level(items) > 150 or 1 + sum(weight.get(id(item), 1) for item in items) > 5000

    def record(container, items):
        depth[id(container)] = level(items)
        weight[id(container)] = 1 + sum(weight.get(id(item), 1) for item in items)
        stack.append(container)

    steps = 0
    while reader.more() and steps < 400:
        steps += 1
        op = reader.byte() % 24
        if op == 0:
            stack.append(None)
        elif op == 1:
            stack.append(reader.byte() % 2 == 0)
        elif op == 2:
            stack.append(int.from_bytes(reader.take(1) or b"\0", "little", signed=True))
        elif op == 3:
            stack.append(int.from_bytes(reader.take(8).ljust(8, b"\0"), "little", signed=True))
        elif op == 4:
            boundary = [2**63, 2**64, -(2**63), 2**64 - 1, -(2**63) - 1, 10**19][reader.byte() % 6]
            stack.append(boundary + (reader.byte() % 5) - 2)
        elif op == 5:
            digits = int.from_bytes(reader.take(reader.byte() % 40), "little")
            stack.append(-digits if reader.byte() % 2 else digits)
        elif op == 6:
            stack.append(struct.unpack("<d", reader.take(8).ljust(8, b"\0"))[0])
        elif op == 7:
            stack.append((reader.byte() - 128) * 10.0 ** ((reader.byte() % 80) - 40))
        elif op in (8, 9):
            stack.append(_text(reader))
        elif op == 10:
            stack.append("a\ud800b" if reader.byte() % 2 else "\udfff")
        elif op in (11, 12):
            items = pop(reader.byte() % 5)
            if too_big(items):
                stack.extend(items)
                continue
            record(items if op == 11 else tuple(items), items)
        elif op == 13:
            items = pop(2 * (reader.byte() % 4))
            if too_big(items):
                stack.extend(items)
                continue
            container = {}
            for key, value in zip(items[::2], items[1::2]):
                try:
                    container[key] = value
                except TypeError:  # unhashable key
                    container[repr(type(key))] = value
            record(container, items)
        elif op == 14:
            stack.append(_fragment(graph, VALID_FRAGMENTS[reader.byte() % len(VALID_FRAGMENTS)], True))
        elif op == 15:
            graph.has_invalid_fragment = True
            stack.append(_fragment(graph, reader.take(reader.byte() % 6), False))
        elif op == 16:
            choices = [set(), frozenset({1}), b"bytes", Opaque(), 1 + 2j, range(3), bytearray(b"x")]
            stack.append(choices[reader.byte() % len(choices)])
        elif op == 17:
            stack.append(IntSub(int.from_bytes(reader.take(reader.byte() % 12), "little")))
        elif op == 18:
            stack.append(StrSub(_text(reader)))
        elif op == 19:
            stack.append(FloatSub(reader.byte() / 7))
        elif op == 20:
            items = pop(reader.byte() % 3)
            if too_big(items):
                stack.extend(items)
                continue
            record(ListSub(items), items)
        elif op == 21:
            items = pop(2)
            if too_big(items):
                stack.extend(items)
                continue
            container = DictSub()
            if len(items) == 2 and isinstance(items[0], str):
                container[items[0]] = items[1]
            record(container, items)
        elif op == 22 and stack:
            target = stack[-1]
            if type(target) is list:
                target.append(target)
                graph.has_cycle = True
            elif type(target) is dict:
                target["self"] = target
                graph.has_cycle = True
        elif op == 23 and stack:
            stack.append(stack[-1])  # shared, not a cycle
    if len(stack) != 1 and too_big(stack):
        stack = stack[-1:]
    value = stack[-1] if len(stack) == 1 else stack
    return value, graph


def hook_for(choice):
    """An object_hook (or None) picked by a byte."""
    choice %= 5
    if choice == 0:
        return None

    def converting(value):
        if isinstance(value, (set, frozenset)):
            return sorted(value, key=repr)
        if isinstance(value, complex):
            return [value.real, value.imag]
        if isinstance(value, (bytes, bytearray)):
            return value.decode("latin-1")
        if isinstance(value, range):
            return list(value)
        return repr(type(value))

    def identity(value):
        return value

    def raising(value):
        raise LookupError(repr(type(value)))

    def wrapping(value):
        return {"wrapped": [value]}  # contains the hook's input: a cycle

    return [converting, identity, raising, wrapping][choice - 1]
