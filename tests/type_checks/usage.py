"""Typed uses of every name of korvel: mypy --strict passes on them."""
from typing import Any, assert_type

import korvel


class Point:
    def __init__(self, x: int, y: int) -> None:
        self.x = x
        self.y = y


def to_point(obj: dict[str, Any]) -> Point | dict[str, Any]:
    if obj.keys() == {"x", "y"}:
        return Point(obj["x"], obj["y"])
    return obj


def from_point(value: Any) -> object:
    if isinstance(value, Point):
        return {"x": value.x, "y": value.y}
    return value


assert_type(korvel.loads('{"x": 1, "y": 2}'), Any)
assert_type(korvel.loadb(b"[1, 2]", object_hook=to_point, depth_limit=64), Any)
assert_type(korvel.loads(json=b"[]", depth_limit=None), Any)
assert_type(korvel.loadb("{}", object_hook=lambda obj: obj), Any)

assert_type(korvel.dumps(Point(1, 2), object_hook=from_point), str)
assert_type(korvel.dumps(value=[1, 2.5, None, True, "a"], check_circular=False), str)
assert_type(korvel.dumpb({"key": (1, 2)}), bytes)
assert_type(korvel.dumpb(Point(1, 2), object_hook=from_point, check_circular=True), bytes)

raw = korvel.Fragment(b'{"already": "encoded"}')
assert_type(raw, korvel.Fragment)
assert_type(korvel.Fragment(bytes=b"[1]", validate=False, depth_limit=8), korvel.Fragment)
assert_type(korvel.dumpb({"raw": raw}), bytes)

names: list[str] = korvel.__all__
