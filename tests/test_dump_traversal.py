"""Containers, nesting, cycles, object_hook and containers changing while
they are written."""
import collections
import json
import sys

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import korvel
from conftest import examples, scaled


def both(value, **kwargs):
    text = korvel.dumps(value, **kwargs)
    assert korvel.dumpb(value, **kwargs) == text.encode()
    return text


@pytest.mark.parametrize(
    "value, text",
    [
        ([], "[]"),
        ({}, "{}"),
        ((), "[]"),
        ((1, 2), "[1,2]"),
        ({"a": [1, {}], "b": ()}, '{"a":[1,{}],"b":[]}'),
        ([None, True, False], "[null,true,false]"),
        ([[], {}, [[]]], "[[],{},[[]]]"),
        ({"a": {"b": {"c": []}}, "d": [({},)]}, '{"a":{"b":{"c":[]}},"d":[[{}]]}'),
        ([1, "x", 2.5, [None], {"k": (True,)}], '[1,"x",2.5,[null],{"k":[true]}]'),
    ],
)
def test_structures(value, text):
    assert both(value) == text
    assert both(value, check_circular=False) == text


class FloatSubclass(float):
    pass


@pytest.mark.parametrize(
    "value, text",
    [
        # Rows of floats, and rows that something else interrupts: the rest
        # is written from where the row stopped.
        ([[1.5, -2.0], [0.1, 1e-7]], "[[1.5,-2.0],[0.1,1e-7]]"),
        ([1.5, 2, 3.5], "[1.5,2,3.5]"),
        ((1.5, "x", 2.5), '[1.5,"x",2.5]'),
        ([1.5, [2.5, 3.5], 4.5], "[1.5,[2.5,3.5],4.5]"),
        ([1.5, None, {"a": 2.5}], '[1.5,null,{"a":2.5}]'),
        ([1.5, FloatSubclass(2.5), 3.5], "[1.5,2.5,3.5]"),
        ([FloatSubclass(0.5), 1.5], "[0.5,1.5]"),
        ([1.5, True], "[1.5,true]"),
        ({"p": [[0.25] * 3] * 2}, '{"p":[[0.25,0.25,0.25],[0.25,0.25,0.25]]}'),
    ],
)
def test_rows_of_floats(value, text):
    assert both(value) == text
    assert both(value, check_circular=False) == text


@pytest.mark.parametrize("value", [[1.5, float("nan")], [float("inf"), 1.5], (2.5, 3.5, float("-inf"))])
def test_rows_of_floats_stop_at_a_non_finite_one(value):
    with pytest.raises(ValueError, match="non-finite floating point number"):
        korvel.dumps(value)


def test_same_container_twice_is_not_a_cycle():
    x = [1]
    d = {"k": x}
    assert both([x, x, d, d]) == '[[1],[1],{"k":[1]},{"k":[1]}]'


@pytest.mark.parametrize("depth", [100_000, scaled(1_000_000, least=100_000)])
@pytest.mark.parametrize("check_circular", [True, False])
def test_deep_nesting(depth, check_circular):
    value = []
    for _ in range(depth):
        value = [value]
    assert korvel.dumps(value, check_circular=check_circular) == "[" * (depth + 1) + "]" * (depth + 1)


def test_deep_mixed_nesting():
    value = 1
    for i in range(50_000):
        value = {"k": value} if i % 3 == 0 else ((value,) if i % 3 == 1 else [value])
    text = korvel.dumpb(value)
    assert len(text) > 50_000 * 2 and text.count(b"{") == text.count(b"}")


# --- cycles ---


def self_list():
    a = []
    a.append(a)
    return a


def self_dict():
    d = {}
    d["me"] = d
    return d


def tuple_list_tuple():
    inner = []
    outer = (1, inner)
    inner.append(outer)
    return outer


def deep_cycle():
    root = []
    node = root
    for _ in range(100):
        nxt = [0]
        node.append(nxt)
        node = nxt
    node.append(root)
    return root


def back_edge_after_scalars():
    # The containers are first written as if they held scalars only.
    d = {"a": 1, "b": "s", "c": 2.5}
    a = [1, "x", None, True]
    d["d"] = (0, a)
    a.append({"k": 1, "back": [0, d]})
    return d


def self_list_after_scalars():
    a = [1, 2.5, "x"]
    a.append(a)
    return a


@pytest.mark.parametrize(
    "make", [self_list, self_dict, tuple_list_tuple, deep_cycle, back_edge_after_scalars, self_list_after_scalars]
)
def test_cycles_detected(make):
    for dump in (korvel.dumps, korvel.dumpb):
        with pytest.raises(ValueError, match=r"^cycle detected$"):
            dump(make())


def test_cycle_below_a_long_path_is_found():
    # Deeper than the linear scan, so the path's index is the one asked.
    value = self_list()
    for _ in range(200):
        value = [value, {"x": (1,)}]
    with pytest.raises(ValueError, match="cycle detected"):
        korvel.dumps(value)


def reaches_a_cycle(root):
    """Whether a walk from `root` meets a container already on its path."""
    path = set()
    stack = [(root, iter(root))]
    path.add(id(root))
    while stack:
        node, children = stack[-1]
        child = next(children, None)
        if child is None:
            path.discard(id(node))
            stack.pop()
        elif isinstance(child, list):
            if id(child) in path:
                return True
            path.add(id(child))
            stack.append((child, iter(child)))
    return False


@settings(max_examples=examples(150))
@given(st.data())
def test_cycle_detection_matches_a_path_walk(data):
    # Long chains (past the linear scan's reach) with a few shared
    # branches and maybe a back edge.
    count = data.draw(st.integers(min_value=1, max_value=120))
    nodes = [[i] for i in range(count)]
    for i in range(count - 1):
        nodes[i].append(nodes[i + 1])
    for _ in range(data.draw(st.integers(min_value=0, max_value=3))):
        source = data.draw(st.integers(min_value=0, max_value=count - 1))
        target = data.draw(st.integers(min_value=source, max_value=count - 1))
        nodes[source].append(nodes[target] if target > source else 0)
    if data.draw(st.booleans()):
        source = data.draw(st.integers(min_value=0, max_value=count - 1))
        nodes[source].append(nodes[data.draw(st.integers(min_value=0, max_value=source))])
    root = nodes[0]
    if reaches_a_cycle(root):
        with pytest.raises(ValueError, match="cycle detected"):
            korvel.dumps(root)
    else:
        assert korvel.dumps(root) == json.dumps(root, separators=(",", ":"))


def test_siblings_after_deep_branch_are_not_cycles():
    shared = [1]
    branch = shared
    for _ in range(300):
        branch = [branch]
    assert korvel.dumps([branch, shared, shared]).endswith("],[1],[1]]")


# --- object_hook ---


def test_hook_converts_unsupported_values_once():
    calls = []

    def hook(v):
        calls.append(v)
        return sorted(v)

    s = {2, 1}
    assert both({"s": s}, object_hook=hook) == '{"s":[1,2]}'
    assert calls == [s, s]  # once per call: dumps and dumpb


class SubStr(str):
    pass


class SubInt(int):
    pass


class SubFloat(float):
    pass


class SubList(list):
    pass


class SubTuple(tuple):
    pass


class SubDict(dict):
    pass


def test_supported_values_never_reach_the_hook():
    calls = []
    values = [
        "s", 1, 2.5, [1], (2,), {"k": 3}, None, True, False,
        korvel.Fragment(b"4", validate=False),
        SubStr("t"), SubInt(5), SubFloat(6.5), SubList([7]), SubTuple((8,)), SubDict(k=9),
    ]
    text = both(values, object_hook=lambda v: calls.append(v))
    assert calls == []
    assert json.loads(text) == ["s", 1, 2.5, [1], [2], {"k": 3}, None, True, False, 4, "t", 5, 6.5, [7], [8], {"k": 9}]


@pytest.mark.parametrize("returned", ["same", "other"])
def test_hook_result_of_unsupported_type(returned):
    calls = []

    def hook(v):
        calls.append(v)
        return v if returned == "same" else b"bytes"

    with pytest.raises(ValueError) as info:
        korvel.dumps([set()], object_hook=hook)
    expected = "<class 'set'>" if returned == "same" else "<class 'bytes'>"
    assert str(info.value) == f"cannot serialize type as JSON: {expected}"
    assert len(calls) == 1


def test_hook_result_containing_its_input_is_a_cycle():
    with pytest.raises(ValueError, match=r"^cycle detected$"):
        korvel.dumps(set(), object_hook=lambda v: [1, v])
    with pytest.raises(ValueError, match=r"^cycle detected$"):
        korvel.dumps([set()], object_hook=lambda v: {"again": [v]})


class Opaque:
    pass


def emptied_by_hook(make_root, container_of):
    """A root and a hook that empties one of the root's containers, which
    is on the path when the hook runs, and returns it."""
    root = make_root()
    target = container_of(root)

    def hook(value):
        target.clear()
        return target

    return root, hook


@pytest.mark.parametrize(
    "make_root, container_of",
    [
        (lambda: [Opaque()], lambda root: root),
        (lambda: [[Opaque()]], lambda root: root[0]),
        (lambda: [1, {"k": [Opaque()]}], lambda root: root[1]["k"]),
        (lambda: {"k": Opaque()}, lambda root: root),
        (lambda: [{"a": 1, "k": Opaque()}], lambda root: root[0]),
    ],
)
def test_hook_returning_a_container_on_the_path_emptied_is_a_cycle(make_root, container_of):
    # Empty, it is still on the path: written as [] or {} it would hide the
    # cycle.
    for dump in (korvel.dumps, korvel.dumpb):
        root, hook = emptied_by_hook(make_root, container_of)
        with pytest.raises(ValueError, match=r"^cycle detected$"):
            dump(root, object_hook=hook)


def moved_list(root):
    # The container on the path is taken from the root (its only other
    # holder), changed, and handed back inside the hook's result.
    def hook(value):
        inner = root[0]
        root.clear()
        inner[0] = "x"
        return [inner]

    return hook


def moved_emptied_list(root):
    def hook(value):
        inner = root[0]
        root.clear()
        inner.clear()
        return {"r": [inner]}

    return hook


def moved_dict(root):
    def hook(value):
        inner = root["k"]
        root.clear()
        inner["o"] = "x"
        return [inner]

    return hook


@pytest.mark.parametrize(
    "make_root, make_hook",
    [
        (lambda: [[Opaque()]], moved_list),
        (lambda: [[Opaque()]], moved_emptied_list),
        (lambda: {"k": {"o": Opaque()}}, moved_dict),
    ],
)
def test_container_on_the_path_held_by_nothing_else_is_a_cycle(make_root, make_hook):
    # When it is met again, the only references to the container are the
    # one it is met through, the encoder's own and its frame's: the check
    # must see that last one.
    for dump in (korvel.dumps, korvel.dumpb):
        root = make_root()
        with pytest.raises(ValueError, match=r"^cycle detected$"):
            dump(root, object_hook=make_hook(root))


def test_shared_empty_containers_are_not_cycles():
    empty_list, empty_dict = [], {}
    value = [empty_list, empty_dict, [empty_list, {"d": empty_dict}], (empty_list, ())]
    assert both(value) == '[[],{},[[],{"d":{}}],[[],[]]]'


def test_hook_results_nested_and_scalar():
    class Point:
        def __init__(self, x, y):
            self.x, self.y = x, y

    def hook(v):
        if isinstance(v, Point):
            return {"x": v.x, "y": v.y}
        if isinstance(v, complex):
            return "complex"
        return list(v)

    value = [Point(1, Point(2, 3j)), frozenset([Point(0, 0)]), 1j]
    expected = '[{"x":1,"y":{"x":2,"y":"complex"}},[{"x":0,"y":0}],"complex"]'
    assert both(value, object_hook=hook) == expected
    assert both(value, object_hook=hook, check_circular=False) == expected


def test_hook_result_empty_container_keeps_path_balanced():
    # Each empty result must leave the path as it was, or the later shared
    # list would look like a cycle.
    shared = [0]
    value = [set(), shared, set(), {"a": shared}]
    assert both(value, object_hook=lambda v: []) == '[[],[0],[],{"a":[0]}]'


class SlotsOpaque:
    """Unsupported, and the same allocation size as ListSlots."""

    __slots__ = ("a", "b", "c")


class ListSlots(list):
    __slots__ = ()


def test_hook_input_dropped_by_its_parent_is_not_mistaken_for_a_cycle():
    # The hook's input stays on the cycle path while its replacement is
    # written; if it were freed, a new container could take its address.
    class Marker:
        pass

    for _ in range(50):
        parent = [SlotsOpaque()]

        def hook(value):
            if isinstance(value, SlotsOpaque):
                parent.clear()
                return [Marker()]
            return ListSlots()

        assert korvel.dumps(parent, object_hook=hook) == "[[[]]]"


def test_hook_exception_propagates_unchanged():
    error = KeyError("boom")

    def hook(v):
        raise error

    for dump in (korvel.dumps, korvel.dumpb):
        with pytest.raises(KeyError) as info:
            dump({"a": [1, object()]}, object_hook=hook)
        assert info.value is error
        assert info.value.args == ("boom",)
        assert not hasattr(info.value, "__notes__")


def test_without_hook_unsupported_values_raise():
    for value, type_text in [
        (set(), "<class 'set'>"),
        (b"x", "<class 'bytes'>"),
        (range(2), "<class 'range'>"),
        (object(), "<class 'object'>"),
        (collections.deque(), "<class 'collections.deque'>"),
        (1j, "<class 'complex'>"),
    ]:
        with pytest.raises(ValueError) as info:
            korvel.dumps([1, [value]])
        assert str(info.value) == f"cannot serialize type as JSON: {type_text}"


class Unprintable(type):
    def __str__(cls):
        raise RuntimeError("no text")


class Strange(metaclass=Unprintable):
    pass


def test_unprintable_type_in_message(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    with pytest.raises(ValueError) as info:
        korvel.dumps([Strange()])
    assert str(info.value) == "cannot serialize type as JSON: <unprintable Unprintable object>"
    with pytest.raises(ValueError) as info:
        korvel.dumps({Strange(): 1})
    assert str(info.value) == "cannot serialize key type: <unprintable Unprintable object>"
    assert [type(u.exc_value) for u in seen] == [RuntimeError, RuntimeError]
    assert str(seen[0].exc_value) == "no text"


# --- subclasses read through their storage ---


class OtherIter(list):
    def __iter__(self):
        return iter(["other"])

    def __len__(self):
        return 0

    def __getitem__(self, i):
        return "other"


class OtherItems(dict):
    def items(self):
        return [("other", 0)]

    def keys(self):
        return ["other"]

    def __iter__(self):
        return iter(["other"])

    def __getitem__(self, k):
        return "other"


class OtherTuple(tuple):
    def __iter__(self):
        return iter(["other"])


def test_subclass_overrides_are_not_used():
    assert both(OtherIter([1, 2])) == "[1,2]"
    assert both(OtherItems(a=1)) == '{"a":1}'
    assert both(OtherTuple((3,))) == "[3]"


def test_subclasses_in_cycles():
    a = SubList()
    a.append(SubDict(back=a))
    with pytest.raises(ValueError, match="cycle detected"):
        korvel.dumps(a)


# --- containers changing under a hook ---


def add_key(d):
    d["new"] = 4


def swap_key(gone, added):
    def mutate(d):
        del d[gone]
        d[added] = 3

    return mutate


SIZE_CHANGED = "dictionary changed size during iteration"
KEYS_CHANGED = "dictionary keys changed during iteration"


@pytest.mark.parametrize(
    "items, mutate, nested, message",
    [
        ({"a": 1, "b": None, "c": 3}, add_key, False, SIZE_CHANGED),
        ({"a": None, "b": 2}, lambda d: d.pop("b"), False, SIZE_CHANGED),
        ({"a": None, "b": 2}, swap_key("a", "c"), False, KEYS_CHANGED),
        ({"a": None, "z": 1}, lambda d: d.clear(), True, SIZE_CHANGED),
    ],
)
def test_dict_mutated_under_hook(items, mutate, nested, message):
    d = {k: object() if v is None else v for k, v in items.items()}
    if nested:
        d = {k: [v] for k, v in d.items()}

    def hook(v):
        mutate(d)
        return None

    with pytest.raises(RuntimeError, match=f"^{message}$"):
        korvel.dumps({"outer": d}, object_hook=hook)


def test_dict_same_size_new_key_not_past_the_end():
    # The new key takes the removed one's turn: nothing more is yielded
    # than the dict held, so this is not a mutation error.
    d = {"a": object(), "b": 2}

    def hook(v):
        swap_key("b", "c")(d)
        return None

    assert korvel.dumps(d, object_hook=hook) == '{"a":null,"c":3}'


@pytest.mark.parametrize(
    "mutate, text",
    [
        (lambda lst: lst.clear(), "[null]"),
        (lambda lst: lst.pop(), "[null,1]"),
        (lambda lst: lst.extend([7, 8]), "[null,1,2]"),
        (lambda lst: lst.__setitem__(1, "x"), '[null,"x",2]'),
        (lambda lst: lst.insert(0, "x"), "[null,null,1]"),
    ],
)
def test_list_changing_under_hook(mutate, text):
    lst = [object(), 1, 2]
    calls = []

    def hook(v):
        if not calls:
            mutate(lst)
        calls.append(v)
        return None

    assert korvel.dumps(lst, object_hook=hook) == text


def test_list_item_dropped_while_written_stays_alive():
    lst = [[object(), "tail" * 100], 1]

    def hook(v):
        lst.clear()
        return "x"

    assert korvel.dumps(lst, object_hook=hook) == '[["x","' + "tail" * 100 + '"]]'


# --- failures leave no text ---


@pytest.mark.parametrize("check_circular", [True, False])
def test_failure_at_the_end_returns_nothing(check_circular):
    value = list(range(10_000)) + [{"k": ["s" * 100, 1.5, object()]}]
    for dump in (korvel.dumps, korvel.dumpb):
        with pytest.raises(ValueError, match="cannot serialize type as JSON: <class 'object'>"):
            dump(value, check_circular=check_circular)


def test_reentrant_call_from_hook():
    def hook(v):
        return korvel.Fragment(korvel.dumpb([v.pop(), {"in": [1]}]), validate=False)

    assert korvel.dumps([{5}, 2], object_hook=hook) == '[[5,{"in":[1]}],2]'


class Plain:
    def __init__(self, a, b):
        self.a = a
        self.b = b


def key_text(key):
    return "null" if key is None else "true" if key is True else "false" if key is False else str(key)


@given(st.lists(st.tuples(st.sampled_from(["k", "é", 1, -2, None, True]), st.integers(0, 60)), max_size=60))
def test_dicts_of_every_table_kind_in_insertion_order(operations):
    # Members deleted and re-inserted leave holes in the table; tables of
    # str keys only and of other keys are laid out apart.
    d = {}
    for key, number in operations:
        key = f"{key}{number % 7}" if isinstance(key, str) else key
        if number % 3 == 0:
            d.pop(key, None)
        else:
            d[key] = number
    expected = "{" + ",".join(f'"{key_text(k)}":{v}' for k, v in d.items()) + "}"
    assert korvel.dumps(d) == expected
    assert korvel.dumps([d, {"x": d}]) == f'[{expected},{{"x":{expected}}}]'


def test_instance_dicts_share_their_keys():
    # Instance dicts keep their values apart from keys shared by the class.
    objects = [Plain(i, str(i)) for i in range(3)]
    del objects[1].a
    objects[2].c = 3.5
    assert korvel.dumps([vars(o) for o in objects]) == '[{"a":0,"b":"0"},{"b":"1"},{"a":2,"b":"2","c":3.5}]'
