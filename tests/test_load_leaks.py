"""The decoder gives back everything it takes, on success and on failure."""
import pytest

import korvel
from conftest import CORPUS, corpus_files, require_shared
from leakcheck import assert_no_leak, raising
from test_load_errors import CASES, DEPTH_CASES


# Each way in, on a document of every kind (strings, escapes, numbers).
@pytest.mark.parametrize(
    "name, modes",
    [
        ("twitter.json", ("loadb", "loads", "hook", "fragment")),
        ("twitterescaped.json", ("loadb", "fragment")),
        ("canada.json", ("loadb",)),
    ],
)
def test_corpus_documents(name, modes):
    require_shared(CORPUS)
    data = (CORPUS / name).read_bytes()
    text = data.decode()
    calls = {
        "loadb": lambda: korvel.loadb(data),
        "loads": lambda: korvel.loads(text),
        "hook": lambda: korvel.loadb(data, object_hook=lambda d: d),
        "fragment": lambda: korvel.Fragment(data),
    }
    for mode in modes:
        assert_no_leak(calls[mode], rounds=12)


def test_every_failure_kind():
    def run_all():
        for document, _, _ in CASES:
            for call in (korvel.loadb, korvel.Fragment):
                try:
                    call(document)
                except ValueError:
                    pass

    assert_no_leak(run_all, rounds=40)


def test_failures_with_partial_values():
    documents = [
        b'{"a": [1, "two", {"b": [3.5, null]}], "c": "x',
        b'[{"k": "v"}, [1, 2, [3, [4, "' + b"x" * 100 + b'"]]], ',
        b'{"a": {"b": {"c": 123456789012345678901234567890, "d": "\\u00e9\\n',
        b'["\xff"]',
        b"[" * 1000 + b"1" + b"]" * 999,
    ]
    for document in documents:
        assert_no_leak(raising(ValueError, korvel.loadb, document))


def test_depth_limit_failures():
    for document, limit, location in DEPTH_CASES:
        if location is not None:
            assert_no_leak(raising(ValueError, korvel.loadb, document, depth_limit=limit), rounds=30)


def test_object_hook_paths():
    document = b'{"a": [{"b": 1}, {"c": [2, {"d": 3}]}], "e": {}}'

    def failing_hook(d):
        if "d" in d:
            raise KeyError("d")
        return d

    def replacing_hook(d):
        return [len(d), "x" * 10]

    assert_no_leak(lambda: korvel.loadb(document, object_hook=replacing_hook))
    assert_no_leak(raising(KeyError, korvel.loadb, document, object_hook=failing_hook))


def test_big_integers_and_digit_limit():
    assert_no_leak(lambda: korvel.loadb(b"[123456789012345678901234567890, -98765432109876543210]"))
    assert_no_leak(raising(ValueError, korvel.loadb, b"[" + b"9" * 5000 + b"]"))


def test_invalid_utf8_paths():
    assert_no_leak(raising(UnicodeDecodeError, korvel.loadb, b'["abc\\n\xff"]'))
    assert_no_leak(raising(UnicodeDecodeError, korvel.Fragment, b'["abc\\n\xff"]'))
    assert_no_leak(raising(UnicodeEncodeError, korvel.loads, '"\ud800"'))


def test_argument_errors():
    assert_no_leak(raising(TypeError, korvel.loads, b"1", foo=1))
    assert_no_leak(raising(TypeError, korvel.loads, b"1", object_hook=len))
    assert_no_leak(raising(TypeError, korvel.loads, b"1", depth_limit="x"))
    assert_no_leak(raising(ValueError, korvel.loads, b"1", depth_limit=0))
    assert_no_leak(raising(TypeError, korvel.Fragment, bytearray(b"1")))
    assert_no_leak(raising(TypeError, korvel.loads, 1))
