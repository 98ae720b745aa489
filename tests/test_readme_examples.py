"""The examples of the README run as shown."""
import doctest

import pytest

from conftest import REPO

README = REPO / "README.md"


def test_readme_examples():
    if not README.is_file():
        pytest.skip(f"no README at {README}")
    result = doctest.testfile(str(README), module_relative=False)
    assert result.attempted > 0
    assert result.failed == 0
