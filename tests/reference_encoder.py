"""A slow, plain-Python statement of what dumpb writes, used as an oracle by
the tests and the encoder fuzzer. It recurses, so keep its inputs shallow.

Raises the same exception types with the same messages as the module
(RuntimeError for a mutated dict is out of its reach).
"""
import math

import korvel


def float_text(number):
    if not math.isfinite(number):
        raise ValueError("non-finite floating point number")
    sign = "-" if math.copysign(1.0, number) < 0 else ""
    if number == 0:
        return sign + "0.0"
    digits, exponent = _shortest(abs(number))
    n = len(digits)
    if exponent < -5 or exponent > 15:
        text = digits[0] + ("." + digits[1:] if n > 1 else "")
        return sign + text + "e" + ("+" if exponent >= 0 else "-") + str(abs(exponent))
    if n - 1 <= exponent:
        return sign + digits + "0" * (exponent + 1 - n) + ".0"
    if 0 <= exponent:
        return sign + digits[: exponent + 1] + "." + digits[exponent + 1 :]
    return sign + "0." + "0" * (-exponent - 1) + digits


def _shortest(magnitude):
    """Digits without leading or trailing zeros, and the power of ten of the
    first digit, taken from repr."""
    text = repr(magnitude)
    mantissa, _, exponent = text.partition("e")
    exponent = int(exponent) if exponent else 0
    whole, _, fraction = mantissa.partition(".")
    digits = (whole + fraction).lstrip("0")
    # Position of the first significant digit relative to the decimal point.
    leading_zeros = len(whole + fraction) - len((whole + fraction).lstrip("0"))
    first_power = len(whole) - 1 - leading_zeros + exponent
    return digits.rstrip("0") or "0", first_power


def string_bytes(text):
    out = bytearray(b'"')
    for byte in str.encode(text, "utf-8"):
        if byte == 0x22:
            out += b'\\"'
        elif byte == 0x5C:
            out += b"\\\\"
        elif byte < 0x20:
            out += b"\\u00%02x" % byte
        else:
            out.append(byte)
    out += b'"'
    return bytes(out)


def _type_text(value):
    return str(type(value))


class Encoder:
    def __init__(self, object_hook=None, check_circular=True, fragments=None):
        self.hook = object_hook
        self.check_circular = check_circular
        # Fragment bytes by id, since a Fragment does not show its bytes.
        self.fragments = fragments or {}
        self.path = []

    def encode(self, value):
        out = bytearray()
        self._value(value, out, hooked=False)
        return bytes(out)

    def _on_path(self, obj):
        return any(entry is obj for entry in self.path)

    def _value(self, value, out, hooked):
        """`hooked`: the value is an object_hook result, whose input already
        stands on the path in its place."""
        if value is None:
            out += b"null"
        elif value is True:
            out += b"true"
        elif value is False:
            out += b"false"
        elif isinstance(value, str):
            out += string_bytes(value)
        elif isinstance(value, int):
            out += int.__repr__(value).encode()
        elif isinstance(value, float):
            out += float_text(float.__float__(value)).encode()
        elif isinstance(value, (list, tuple, dict)):
            if self.check_circular:
                if self._on_path(value):
                    raise ValueError("cycle detected")
                if not hooked:
                    self.path.append(value)
            if isinstance(value, dict):
                out += b"{"
                for index, (key, item) in enumerate(dict.items(value)):
                    if index:
                        out += b","
                    out += self._key(key) + b":"
                    self._value(item, out, hooked=False)
                out += b"}"
            else:
                out += b"["
                items = list.__iter__(value) if isinstance(value, list) else tuple.__iter__(value)
                for index, item in enumerate(items):
                    if index:
                        out += b","
                    self._value(item, out, hooked=False)
                out += b"]"
            if self.check_circular and not hooked:
                self.path.pop()
        elif type(value) is korvel.Fragment:
            out += self.fragments[id(value)]
        elif self.hook is not None and not hooked:
            if self.check_circular:
                if self._on_path(value):
                    raise ValueError("cycle detected")
                self.path.append(value)
            self._value(self.hook(value), out, hooked=True)
            if self.check_circular:
                self.path.pop()
        else:
            raise ValueError(f"cannot serialize type as JSON: {_type_text(value)}")

    def _key(self, key):
        if isinstance(key, str):
            return string_bytes(key)
        if key is True:
            return b'"true"'
        if key is False:
            return b'"false"'
        if isinstance(key, int):
            return b'"' + int.__repr__(key).encode() + b'"'
        if key is None:
            return b'"null"'
        raise ValueError(f"cannot serialize key type: {_type_text(key)}")


def dumpb(value, object_hook=None, check_circular=True, fragments=None):
    return Encoder(object_hook, check_circular, fragments).encode(value)
