import os
import pathlib
import sys
import sysconfig
import warnings

import pytest
from hypothesis import HealthCheck, Phase, settings

# Under emulation of another CPU, where everything runs tens of times
# slower, KORVEL_TEST_SCALE (below 1) scales the work of the heaviest tests:
# the property tests try fewer examples and do not shrink a failing one (it
# is reported as found), the leak checks repeat fewer calls, and the hostile
# sizes are smaller. Every test still runs every path; the native runs keep
# the full counts.
TEST_SCALE = float(os.environ.get("KORVEL_TEST_SCALE", "1"))


def scaled(count, least=1):
    """A count of examples, calls or items, scaled as the run asks."""
    return max(least, round(count * TEST_SCALE))


def examples(count):
    """A property test's number of examples."""
    return scaled(count, least=10)


# Speed is measured by the benchmark, not here: an example that runs long on
# a busy machine or under a sanitizer is no failure.
settings.register_profile(
    "korvel",
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
    max_examples=examples(100),
    **({} if TEST_SCALE == 1 else {"phases": [Phase.explicit, Phase.reuse, Phase.generate]}),
)
settings.load_profile("korvel")

# On the free-threaded build, importing korvel turns the global lock on and
# CPython warns about it; that is expected here.
with warnings.catch_warnings():
    warnings.simplefilter("ignore", RuntimeWarning)
    import korvel  # noqa: F401

REPO = pathlib.Path(__file__).resolve().parent.parent
SHARED = REPO.parent / "shared"
CORPUS = SHARED / "corpus"
CONFORMANCE = SHARED / "conformance" / "JSONTestSuite" / "test_parsing"

FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))
GIL_FORCED_OFF = FREE_THREADED and not sys._is_gil_enabled()
DEBUG_BUILD = hasattr(sys, "gettotalrefcount")


def corpus_files():
    if not CORPUS.is_dir():
        return []
    return sorted(CORPUS.glob("*.json"))


def conformance_files():
    if not CONFORMANCE.is_dir():
        return []
    return sorted(CONFORMANCE.glob("*.json"))


def require_shared(path):
    if not path.is_dir():
        pytest.skip(f"shared test data not found at {path} (expected ../shared beside the repo)")


# A run in which no test passed is a failed run, whatever pytest thinks.
_passed = 0


def pytest_runtest_logreport(report):
    global _passed
    if report.when == "call" and report.passed:
        _passed += 1


def pytest_sessionfinish(session, exitstatus):
    if exitstatus == 0 and _passed == 0:
        session.exitstatus = 1
        print("\nno test passed: treating the run as failed", file=sys.stderr)
