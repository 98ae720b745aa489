"""The JSONTestSuite parsing files: y_ must parse, n_ must fail, and each i_
file has the behaviour written down below."""
import json

import pytest

import korvel
from conftest import CONFORMANCE, conformance_files, require_shared

FILES = conformance_files()


def files(prefix):
    chosen = [path for path in FILES if path.name.startswith(prefix)]
    return chosen or [None]


def read(path):
    if path is None:
        require_shared(CONFORMANCE)
    return path.read_bytes()


def ids(paths):
    return [path.name if path else "missing" for path in paths]


@pytest.mark.parametrize("path", files("y_"), ids=ids(files("y_")))
def test_accepted(path):
    data = read(path)
    expected = json.loads(data)
    assert korvel.loadb(data) == expected
    assert korvel.loads(data.decode()) == expected
    korvel.Fragment(data)


@pytest.mark.parametrize("path", files("n_"), ids=ids(files("n_")))
def test_rejected(path):
    data = read(path)
    with pytest.raises(ValueError) as loaded:
        korvel.loadb(data)
    with pytest.raises(ValueError) as validated:
        korvel.Fragment(data)
    # Both modes fail at the same place with the same message, except for
    # ill-formed UTF-8 inside strings, which each reports in its own words.
    assert loaded.value.__notes__ == validated.value.__notes__
    if not isinstance(loaded.value, UnicodeDecodeError):
        assert loaded.value.args == validated.value.args


ACCEPT = "accept"
NOT_UTF8 = "UnicodeDecodeError"  # content that is not UTF-8 (both modes)

# What korvel does with each implementation-defined case.
IMPLEMENTATION_DEFINED = {
    # Floats that underflow become zero with their sign; overflow is refused.
    "i_number_double_huge_neg_exp.json": ACCEPT,
    "i_number_real_underflow.json": ACCEPT,
    "i_number_huge_exp.json": "invalid number",
    "i_number_neg_int_huge_exp.json": "invalid number",
    "i_number_pos_double_huge_exp.json": "invalid number",
    "i_number_real_neg_overflow.json": "invalid number",
    "i_number_real_pos_overflow.json": "invalid number",
    # Integers of any size are exact.
    "i_number_too_big_neg_int.json": ACCEPT,
    "i_number_too_big_pos_int.json": ACCEPT,
    "i_number_very_big_negative_int.json": ACCEPT,
    # Lone or mismatched surrogate escapes are refused.
    "i_object_key_lone_2nd_surrogate.json": "invalid string escape sequence",
    "i_string_1st_surrogate_but_2nd_missing.json": "invalid string escape sequence",
    "i_string_1st_valid_surrogate_2nd_invalid.json": "invalid string escape sequence",
    "i_string_incomplete_surrogate_and_escape_valid.json": "invalid string escape sequence",
    "i_string_incomplete_surrogate_pair.json": "invalid string escape sequence",
    "i_string_incomplete_surrogates_escape_valid.json": "invalid string escape sequence",
    "i_string_invalid_lonely_surrogate.json": "invalid string escape sequence",
    "i_string_invalid_surrogate.json": "invalid string escape sequence",
    "i_string_inverted_surrogates_U+1D11E.json": "invalid string escape sequence",
    "i_string_lone_second_surrogate.json": "invalid string escape sequence",
    # Input is UTF-8 only: other encodings and byte-order marks are refused.
    "i_string_UTF-16LE_with_BOM.json": "expected a JSON value",
    "i_string_utf16BE_no_BOM.json": "expected a JSON value",
    "i_string_utf16LE_no_BOM.json": "expected a JSON value",
    "i_structure_UTF-8_BOM_empty_object.json": "expected a JSON value",
    # Ill-formed UTF-8 inside strings is refused.
    "i_string_UTF-8_invalid_sequence.json": NOT_UTF8,
    "i_string_UTF8_surrogate_U+D800.json": NOT_UTF8,
    "i_string_invalid_utf-8.json": NOT_UTF8,
    "i_string_iso_latin_1.json": NOT_UTF8,
    "i_string_lone_utf8_continuation_byte.json": NOT_UTF8,
    "i_string_not_in_unicode_range.json": NOT_UTF8,
    "i_string_overlong_sequence_2_bytes.json": NOT_UTF8,
    "i_string_overlong_sequence_6_bytes.json": NOT_UTF8,
    "i_string_overlong_sequence_6_bytes_null.json": NOT_UTF8,
    "i_string_truncated-utf-8.json": NOT_UTF8,
    # Nesting is bounded only by memory (and depth_limit).
    "i_structure_500_nested_arrays.json": ACCEPT,
}


@pytest.mark.parametrize("path", files("i_"), ids=ids(files("i_")))
def test_implementation_defined(path):
    data = read(path)
    decision = IMPLEMENTATION_DEFINED[path.name]
    if decision == ACCEPT:
        value = korvel.loadb(data)
        if path.name == "i_structure_500_nested_arrays.json":
            # Deeper than the stdlib decoder goes on a debug build.
            for _ in range(499):
                assert type(value) is list and len(value) == 1
                value = value[0]
            assert value == []
        else:
            assert value == json.loads(data)
        korvel.Fragment(data)
        return
    if decision == NOT_UTF8:
        with pytest.raises(UnicodeDecodeError):
            korvel.loadb(data)
        with pytest.raises(UnicodeDecodeError):
            korvel.Fragment(data)
        return
    with pytest.raises(ValueError) as loaded:
        korvel.loadb(data)
    with pytest.raises(ValueError) as validated:
        korvel.Fragment(data)
    assert loaded.value.args == validated.value.args == (decision,)
    assert loaded.value.__notes__ == validated.value.__notes__


def test_every_implementation_defined_file_is_decided():
    require_shared(CONFORMANCE)
    names = {path.name for path in FILES if path.name.startswith("i_")}
    assert names == set(IMPLEMENTATION_DEFINED)
