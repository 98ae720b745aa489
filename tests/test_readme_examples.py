"""The examples of the README run as shown, and its table of decoder errors
gives the messages and the input locations that the module reports."""
import ast
import doctest
import re

import pytest

import korvel
import test_load_errors
from conftest import REPO

README = REPO / "README.md"


def test_readme_examples():
    if not README.is_file():
        pytest.skip(f"no README at {README}")
    result = doctest.testfile(str(README), module_relative=False)
    assert result.attempted > 0
    assert result.failed == 0


def section(title):
    if not README.is_file():
        pytest.skip(f"no README at {README}")
    text = README.read_text(encoding="utf-8")
    start = text.index(f"\n## {title}\n")
    end = text.find("\n## ", start + 1)
    return text[start:end]


def error_table():
    """The rows of the table of decoder messages: (messages, examples), each
    example (input bytes, depth_limit, location)."""
    rows = []
    for line in section("Errors").splitlines():
        if not line.startswith("| `"):
            continue
        message_cell, _, example_cell = line.strip("|").split(" | ")
        messages = re.findall(r"`([^`]+)`", message_cell)
        examples = []
        for document, limit, location in re.findall(r"`([^`]+)`(?: with `depth_limit=(\d+)`)? → (\d+)", example_cell):
            document = ast.literal_eval(document) if document.startswith("b'") else document.encode()
            examples.append((document, int(limit) if limit else None, int(location)))
        rows.append((messages, examples))
    return rows


ERROR_EXAMPLES = [(messages, *example) for messages, examples in error_table() for example in examples]


def test_error_table_rows_have_examples():
    rows = error_table()
    assert len(rows) > 10
    assert all(examples for _, examples in rows)


def test_error_table_names_every_message():
    named = {message for messages, _ in error_table() for message in messages}
    assert {message for _, message, _ in test_load_errors.CASES} | {test_load_errors.DEPTH} <= named
    assert "UnicodeDecodeError" in named


@pytest.mark.parametrize("messages, document, limit, location", ERROR_EXAMPLES,
                         ids=[repr(example[1])[:40] for example in ERROR_EXAMPLES])
def test_error_table_examples(messages, document, limit, location):
    calls = [lambda: korvel.loadb(document, depth_limit=limit), lambda: korvel.Fragment(document, depth_limit=limit)]
    try:
        text = document.decode()
    except UnicodeDecodeError:
        pass
    else:
        calls.append(lambda: korvel.loads(text, depth_limit=limit))
    for call in calls:
        with pytest.raises(ValueError) as info:
            call()
        error = info.value
        if "UnicodeDecodeError" in messages:
            assert type(error) is UnicodeDecodeError
        else:
            assert type(error) is ValueError
            assert error.args[0] in messages
        assert error.__notes__ == [f"at input location {location}"]
