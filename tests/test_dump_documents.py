"""Whole documents: real-world files and generated values read back by the
standard library's decoder."""
import json
import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import korvel
from conftest import CONFORMANCE, CORPUS, conformance_files, corpus_files, examples, require_shared


def has_non_finite(value):
    stack = [value]
    while stack:
        item = stack.pop()
        if isinstance(item, float) and not math.isfinite(item):
            return True
        if isinstance(item, list):
            stack.extend(item)
        elif isinstance(item, dict):
            stack.extend(item.values())
    return False


def check_round_trip(value):
    text = korvel.dumps(value)
    assert korvel.dumpb(value) == text.encode()
    assert json.loads(text) == value


def read_document(path):
    try:
        value = json.loads(path.read_bytes())
    except (ValueError, RecursionError) as error:
        pytest.skip(f"the standard library cannot read {path.name}: {error}")
    if has_non_finite(value):
        pytest.skip(f"{path.name} holds numbers the standard library reads as non-finite")
    return value


@pytest.mark.parametrize("path", corpus_files(), ids=lambda p: p.name)
def test_corpus_round_trip(path):
    check_round_trip(read_document(path))


@pytest.mark.parametrize("path", [p for p in conformance_files() if p.name.startswith("y_")], ids=lambda p: p.name)
def test_conformance_round_trip(path):
    check_round_trip(read_document(path))


def test_shared_data_present():
    require_shared(CORPUS)
    require_shared(CONFORMANCE)
    assert corpus_files() and conformance_files()


scalars = (
    st.none()
    | st.booleans()
    | st.integers()
    | st.floats(allow_nan=False, allow_infinity=False)
    | st.text()
)
documents = st.recursive(
    scalars,
    lambda children: st.lists(children)
    | st.tuples(children, children).map(list)
    | st.dictionaries(st.text(), children),
    max_leaves=40,
)


@settings(max_examples=examples(300))
@given(documents)
def test_generated_documents_round_trip(value):
    check_round_trip(value)


@settings(max_examples=examples(200))
@given(st.dictionaries(st.booleans() | st.none() | st.integers() | st.text(), scalars, max_size=8))
def test_generated_keys_round_trip(value):
    text = korvel.dumps(value)
    pairs = json.loads(text, object_pairs_hook=list)
    assert len(pairs) == len(value)
    assert [k for k, _ in pairs] == [json.dumps(k) if not isinstance(k, str) else k for k in value]
    assert [v for _, v in pairs] == list(value.values())
