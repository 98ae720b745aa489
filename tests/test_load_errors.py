"""Every failure kind of the decoder: its message and its input location.

The same table runs through loads (str and bytes), loadb and Fragment
validation, which must agree on the message and the location.
"""
import pytest

import korvel

EOF = "unexpected EOF"
EXPECTED_EOF = "expected EOF"
LIST_ITEM = "expected list item"
MAP_ITEM = "expected map item"
DIGIT = "expected a decimal digit"
VALUE = "expected a JSON value"
UTF8 = "invalid UTF-8 encoding"
ESCAPE = "invalid string escape sequence"
NUMBER = "invalid number"
CONTROL = "unescaped control character in string"
DEPTH = "depth limit exceeded"

# (input bytes, message, input location)
CASES = [
    # document level
    (b"", EOF, 0),
    (b"  \n", EOF, 3),
    (b"\t\r\n ", EOF, 4),
    (b"1 2", EXPECTED_EOF, 2),
    (b"[] x", EXPECTED_EOF, 3),
    (b"nullx", EXPECTED_EOF, 4),
    (b"{}}", EXPECTED_EOF, 2),
    (b"\xef\xbb\xbf{}", VALUE, 0),
    (b"[1]\xef\xbb\xbf", EXPECTED_EOF, 3),
    (b"\x0c1", VALUE, 0),
    (b"1\x0b", EXPECTED_EOF, 1),
    (b"\xc2\xa01", VALUE, 0),
    # literals
    (b"nul", 'expected "null"', 1),
    (b"nulL", 'expected "null"', 1),
    (b"[tru]", 'expected "true"', 2),
    (b"fals", 'expected "false"', 1),
    (b"falsy", 'expected "false"', 1),
    (b"True", VALUE, 0),
    (b"False", VALUE, 0),
    (b"NaN", VALUE, 0),
    (b"-Infinity", DIGIT, 2),
    (b"Infinity", VALUE, 0),
    (b"undefined", VALUE, 0),
    (b"'a'", VALUE, 0),
    # arrays
    (b"[", EOF, 1),
    (b"[ ", EOF, 2),
    (b"[1", EOF, 2),
    (b"[1,", EOF, 3),
    (b"[1, ", EOF, 4),
    (b"[1,]", VALUE, 3),
    (b"[,1]", VALUE, 1),
    (b"[1 2]", LIST_ITEM, 4),
    (b"[1:2]", LIST_ITEM, 3),
    (b"[1}", LIST_ITEM, 3),
    (b"[01]", LIST_ITEM, 3),
    (b"]", VALUE, 0),
    # objects
    (b"{", EOF, 1),
    (b"{ ", EOF, 2),
    (b'{"a":', EOF, 5),
    (b'{"a": ', EOF, 6),
    (b'{"a":1', EOF, 6),
    (b'{"a":1 ', EOF, 7),
    (b'{"a"', MAP_ITEM, 4),
    (b'{"a" ', MAP_ITEM, 5),
    (b'{"a" 1}', MAP_ITEM, 5),
    (b'{"a":1,}', MAP_ITEM, 7),
    (b'{"a":1,', MAP_ITEM, 7),
    (b'{"a":1, ', MAP_ITEM, 8),
    (b'{"a":1,"b"', MAP_ITEM, 10),
    (b'{"a":1,"b"}', MAP_ITEM, 10),
    (b'{"a":1 "b":2}', MAP_ITEM, 8),
    (b'{"a":1]', MAP_ITEM, 7),
    (b"{1:2}", MAP_ITEM, 2),
    (b"{'a':1}", MAP_ITEM, 2),
    (b"{a:1}", MAP_ITEM, 2),
    (b"{,}", MAP_ITEM, 2),
    (b'{"a":1,1:2}', MAP_ITEM, 7),
    (b'{"a"::1}', VALUE, 5),
    (b'{"a":}', VALUE, 5),
    # strings
    (b'"', EOF, 1),
    (b'"abc', EOF, 4),
    (b'"abcdefghijklmnopqrstuvwxyz', EOF, 27),
    (b'"a\\', EOF, 3),
    (b'"ab\x01"', CONTROL, 3),
    (b'"\x00"', CONTROL, 1),
    (b'"abcdefgh\x1f"', CONTROL, 9),
    (b'"\t"', CONTROL, 1),
    (b'"\n"', CONTROL, 1),
    (b'"\\n\x01"', CONTROL, 4),
    (b'"\\nabcdefgh\x01"', CONTROL, 12),
    (b'"\\x41"', ESCAPE, 3),
    (b'"\\\n"', ESCAPE, 3),
    (b'"\\a"', ESCAPE, 3),
    (b'"\\U0041"', ESCAPE, 3),
    (b'"\\\xc3\xa9"', ESCAPE, 3),
    (b'"\\u12', EOF, 3),
    (b'"\\u123', EOF, 3),
    (b'"\\u', EOF, 3),
    (b'"\\u12x4"', ESCAPE, 7),
    (b'"\\u12G4"', ESCAPE, 7),
    (b'"\\u\xc3\xa9ab"', ESCAPE, 7),
    (b'"\\u\xff123"', UTF8, 3),
    (b'"\\u12\xc3"', UTF8, 3),
    (b'"\\u\xe2\x82\xac"', ESCAPE, 7),
    (b'"\\ude00"', ESCAPE, 7),
    (b'"\\ude00\\ud83d"', ESCAPE, 7),
    (b'"\\ud83d"', ESCAPE, 7),
    (b'"\\ud83dx"', ESCAPE, 7),
    (b'"\\ud83d', ESCAPE, 7),
    (b'"\\ud83d\\', ESCAPE, 7),
    (b'"\\ud83d\\n"', ESCAPE, 7),
    (b'"\\ud83d\\u0041"', ESCAPE, 13),
    (b'"\\ud83d\\ud83d"', ESCAPE, 13),
    (b'"\\ud83d\\u12', EOF, 9),
    (b'"\\ud83d\\u\xffabc"', UTF8, 9),
    (b'"\\ud83d\\ude0x"', ESCAPE, 13),
    (b'["a", "\\ud800"]', ESCAPE, 13),
    # numbers
    (b"-", EOF, 1),
    (b"[-", EOF, 2),
    (b"-a", DIGIT, 2),
    (b"--1", DIGIT, 2),
    (b"-.5", DIGIT, 2),
    (b"- 1", DIGIT, 2),
    (b".5", VALUE, 0),
    (b"+1", VALUE, 0),
    (b"01", EXPECTED_EOF, 1),
    (b"-01", EXPECTED_EOF, 2),
    (b"00", EXPECTED_EOF, 1),
    (b"1.", EOF, 2),
    (b"1.x", DIGIT, 3),
    (b"1.e5", DIGIT, 3),
    (b"1..5", DIGIT, 3),
    (b"1e", EOF, 2),
    (b"1E", EOF, 2),
    (b"1e+", EOF, 3),
    (b"1e-", EOF, 3),
    (b"1e+x", DIGIT, 4),
    (b"1ex", DIGIT, 3),
    (b"1e+-1", DIGIT, 4),
    (b"1.5e", EOF, 4),
    (b"123abc", EXPECTED_EOF, 3),
    (b"1e5.0", EXPECTED_EOF, 3),
    (b"0x10", EXPECTED_EOF, 1),
    (b"1e400", NUMBER, 5),
    (b"-1e400", NUMBER, 6),
    (b"[1.7976931348623159e308]", NUMBER, 23),
    (b"1e99999999999999999999", NUMBER, 22),
    (b"0.0000000000000001e325", NUMBER, 22),
]

IDS = [repr(case[0])[:40] for case in CASES]


def check(error, message, location):
    assert type(error) is ValueError
    assert error.args == (message,)
    assert error.__notes__ == [f"at input location {location}"]


@pytest.mark.parametrize("document, message, location", CASES, ids=IDS)
def test_loadb(document, message, location):
    with pytest.raises(ValueError) as info:
        korvel.loadb(document)
    check(info.value, message, location)


@pytest.mark.parametrize("document, message, location", CASES, ids=IDS)
def test_loads_str(document, message, location):
    try:
        text = document.decode("utf-8")
    except UnicodeDecodeError:
        pytest.skip("not expressible as str")
    with pytest.raises(ValueError) as info:
        korvel.loads(text)
    check(info.value, message, location)


@pytest.mark.parametrize("document, message, location", CASES, ids=IDS)
def test_fragment_validation(document, message, location):
    with pytest.raises(ValueError) as info:
        korvel.Fragment(document)
    check(info.value, message, location)


def test_locations_count_utf8_bytes_of_str():
    with pytest.raises(ValueError) as info:
        korvel.loads('["é", x]')
    check(info.value, VALUE, 7)
    with pytest.raises(ValueError) as info:
        korvel.loads('{"€uro": 1 2}')
    check(info.value, MAP_ITEM, 14)


DEPTH_CASES = [
    # (document, depth_limit, location or None for success)
    (b"5", 1, None),
    (b"[]", 1, None),
    (b"{}", 1, None),
    (b'""', 1, None),
    (b"[5]", 1, 1),
    (b"[x]", 1, 1),
    (b"[ 5]", 1, 2),
    (b'{"a":1}', 1, 5),
    (b'{"a": 1}', 1, 6),
    (b'{"a" x}', 1, None),  # the colon is checked first: expected map item
    (b'{"a":', 1, 5),
    (b"[", 1, None),  # unexpected EOF before any frame
    (b"[1]", 2, None),
    (b"[[]]", 2, None),
    (b'{"a":{}}', 2, None),
    (b"[[5]]", 2, 2),
    (b'{"a": [1]}', 2, 7),
    (b"[[1], [2], [3]]", 2, 2),
    (b"[1, [2]]", 2, 5),
    (b"[[[[]]]]", 4, None),
    (b"[[[[1]]]]", 4, 4),
    (b"[" * 50 + b"]" * 50, 50, None),
    (b"[" * 51 + b"]" * 51, 50, 50),
    (b"[" * 51 + b"]" * 51, 51, None),
]


@pytest.mark.parametrize("document, limit, location", DEPTH_CASES, ids=[repr(c[:2])[:40] for c in DEPTH_CASES])
@pytest.mark.parametrize("mode", ["loadb", "fragment"])
def test_depth_limit(document, limit, location, mode):
    run = (lambda: korvel.loadb(document, depth_limit=limit)) if mode == "loadb" else (
        lambda: korvel.Fragment(document, depth_limit=limit)
    )
    if location is None:
        try:
            run()
        except ValueError as error:
            assert error.args[0] != DEPTH
        return
    with pytest.raises(ValueError) as info:
        run()
    check(info.value, DEPTH, location)


def test_depth_limit_true_means_one():
    assert korvel.loads("[]", depth_limit=True) == []
    with pytest.raises(ValueError) as info:
        korvel.loads("[1]", depth_limit=True)
    check(info.value, DEPTH, 1)


def test_depth_limit_failure_in_key_wins():
    with pytest.raises(ValueError) as info:
        korvel.loads('{"\\x": 1}', depth_limit=1)
    check(info.value, ESCAPE, 4)


class TestInvalidUtf8InStrings:
    """Content that is not UTF-8: the interpreter's UnicodeDecodeError when
    decoding, the validator's own UnicodeDecodeError when validating."""

    CASES = [
        # (content between the quotes, reason of the validator)
        (b"ab\xff", "invalid utf-8 sequence of 1 bytes from index 2"),
        (b"\xc3", "incomplete utf-8 byte sequence from index 0"),
        (b"ab\xe2", "incomplete utf-8 byte sequence from index 2"),
        (b"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"),
        (b"\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"),
        (b"\xf0\x9f\x98x", "invalid utf-8 sequence of 3 bytes from index 0"),
        (b"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"\xe0\x80\xaf", "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"\xf5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"\x80", "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"\xc3\xa9\xc3", "incomplete utf-8 byte sequence from index 2"),
        # after an escape the index counts decoded content bytes
        (b"\\n\\u00e9\xff", "invalid utf-8 sequence of 1 bytes from index 3"),
    ]

    @pytest.mark.parametrize("content, reason", CASES)
    def test_loads_raises_interpreters_error(self, content, reason):
        document = b'["x", "' + content + b'"]'
        with pytest.raises(UnicodeDecodeError) as info:
            korvel.loadb(document)
        assert info.value.__notes__ == [f"at input location {len(document) - 1}"]

    @pytest.mark.parametrize("content, reason", CASES)
    def test_validation_reason(self, content, reason):
        document = b' ["x", "' + content + b'"]'
        with pytest.raises(UnicodeDecodeError) as info:
            korvel.Fragment(document)
        assert info.value.reason == reason
        assert info.value.__notes__ == [f"at input location {len(document) - 1}"]
        assert isinstance(info.value, ValueError)

    @pytest.mark.parametrize("content", [b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xef\xbf\xbf",
                                         b"\xf4\x8f\xbf\xbf", b"\x7f", b"\xed\x9f\xbf", b"\xee\x80\x80"])
    def test_well_formed_accepted(self, content):
        document = b'"' + content + b'"'
        assert korvel.loadb(document) == content.decode()
        korvel.Fragment(document)


@pytest.mark.parametrize("run", range(0, 40))
def test_whitespace_runs_of_every_length(run):
    # Runs of spaces are skipped in blocks: the byte that ends a run is
    # judged wherever it falls.
    spaces = b" " * run
    assert korvel.loadb(b"[" + spaces + b"1" + spaces + b"," + spaces + b"\n\t\r 2" + spaces + b"]") == [1, 2]
    for stray in (b"\x0c", b"\x0b", b"\x00", b"\x1f"):
        with pytest.raises(ValueError) as info:
            korvel.loadb(b"[" + spaces + stray + b"1]")
        check(info.value, VALUE, 1 + run)
        with pytest.raises(ValueError) as info:
            korvel.Fragment(b"[1" + spaces + stray + b"]")
        check(info.value, LIST_ITEM, 3 + run)
