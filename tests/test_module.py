"""The module object: names, docstrings, text signatures and re-import."""
import importlib
import shutil
import subprocess
import sys

import pytest

import korvel

FUNCTIONS = ["loads", "loadb", "dumps", "dumpb"]

SIGNATURES = {
    "dumps": "(value, *, object_hook=None, check_circular=True)",
    "dumpb": "(value, *, object_hook=None, check_circular=True)",
    "loads": "(json, *, object_hook=None, depth_limit=None)",
    "loadb": "(json, *, object_hook=None, depth_limit=None)",
    "Fragment": "(bytes, *, validate=True, depth_limit=None)",
}

# Length of the whole docstring as written: signature line, "--", an empty
# line, then the body.
DOC_LENGTHS = {"dumps": 1933, "dumpb": 1949, "loads": 1131, "loadb": 1131, "Fragment": 782}

FIRST_BODY_LINES = {
    "dumps": "Serialize a value into a JSON `str`.",
    "dumpb": "Serialize a value into a UTF-8 encoded JSON `bytes`.",
    "loads": "Deserialize a JSON-encoded value.",
    "loadb": "Deserialize a JSON-encoded value.",
    "Fragment": "Create a JSON fragment from a `bytes` value, which must contain an",
}


def full_doc(name):
    obj = getattr(korvel, name)
    return f"{name}{obj.__text_signature__}\n--\n\n{obj.__doc__}"


def test_all_and_doc():
    assert korvel.__all__ == ["loads", "loadb", "dumps", "dumpb", "Fragment"]
    assert type(korvel.__all__) is list
    assert korvel.__doc__ == ""


@pytest.mark.parametrize("name", list(SIGNATURES))
def test_signature_and_doc(name):
    obj = getattr(korvel, name)
    assert obj.__text_signature__ == SIGNATURES[name]
    assert obj.__doc__.splitlines()[0] == FIRST_BODY_LINES[name]
    doc = full_doc(name)
    assert len(doc) == DOC_LENGTHS[name]
    assert not doc.endswith("\n")
    assert all(line == line.rstrip() for line in doc.splitlines())


def test_doc_variants_differ_only_where_named():
    dumps_doc = korvel.dumps.__doc__.split("\n\n")
    dumpb_doc = korvel.dumpb.__doc__.split("\n\n")
    assert dumps_doc[1:] == dumpb_doc[1:]
    assert korvel.loads.__doc__ == korvel.loadb.__doc__
    assert len(dumps_doc) == 6
    assert dumps_doc[1] == "The following Python types are supported:"
    assert "    * `None` (becomes `\"null\"`)\n* `korvel.Fragment` dumps its contents directly." in dumps_doc[2]
    assert dumps_doc[-1].endswith("no significant performance difference was detected.")
    assert 'This can cause "swap death" or other failure conditions.  Furthermore,' in dumps_doc[-1]
    assert korvel.loads.__doc__.endswith("which may be a denial-of-service attack vector if the input is\nuntrusted.")
    assert korvel.Fragment.__doc__.endswith(
        "enabled.  If provided and the given structure exceeds the depth limit during\n"
        "validation, an error will be immediately raised."
    )


@pytest.mark.parametrize("name", FUNCTIONS)
def test_function_objects(name):
    function = getattr(korvel, name)
    assert function.__self__ is korvel
    assert function.__module__ == "korvel"
    assert function.__name__ == name
    assert type(function).__name__ == "builtin_function_or_method"


def test_fragment_class_names():
    assert korvel.Fragment.__module__ == "builtins"
    assert korvel.Fragment.__name__ == "Fragment"
    assert korvel.Fragment.__qualname__ == "Fragment"


def test_reimport_yields_the_same_module():
    module = sys.modules.pop("korvel")
    fragment = module.Fragment
    try:
        again = importlib.import_module("korvel")
        assert again is module
        assert again.Fragment is fragment
        assert again.__all__ == ["loads", "loadb", "dumps", "dumpb", "Fragment"]
    finally:
        sys.modules["korvel"] = module


def test_only_init_function_is_exported():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm (binutils) is not installed")
    output = subprocess.run(
        [nm, "-D", "--defined-only", korvel.__file__], check=True, capture_output=True, text=True
    ).stdout
    symbols = [line.split()[-1] for line in output.splitlines() if line.strip()]
    assert symbols == ["PyInit_korvel"]
