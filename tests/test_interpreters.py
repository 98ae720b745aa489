"""One interpreter per process, the global lock, and first use from many threads.

Each case runs in a fresh interpreter process, since module initialisation
happens once per process.
"""
import os
import subprocess
import sys
import textwrap

import pytest

from conftest import FREE_THREADED


def run_python(code, **env):
    environment = dict(os.environ)
    environment.pop("PYTHON_GIL", None)
    environment.update(env)
    result = subprocess.run(
        [sys.executable, "-W", "ignore::RuntimeWarning", "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=environment,
        timeout=120,
    )
    assert result.returncode == 0, result.stderr
    return result.stdout.splitlines()


SUBINTERPRETER_IMPORT = """
import _interpreters

def import_in_subinterpreter(config):
    interp = _interpreters.create(config)
    try:
        _interpreters.exec(interp, '''if True:
            try:
                import korvel
                korvel.Fragment(b"1", validate=False)
                print("sub: imported", flush=True)
            except BaseException as e:
                print("sub:", type(e).__name__, flush=True)
        ''')
    finally:
        _interpreters.destroy(interp)
"""


@pytest.mark.parametrize("config", ["isolated", "legacy"])
def test_subinterpreter_after_main(config):
    lines = run_python(
        SUBINTERPRETER_IMPORT
        + f"""
import korvel
import_in_subinterpreter({config!r})
import_in_subinterpreter({config!r})
print("main:", korvel.Fragment(b"1", validate=False).__class__.__name__)
"""
    )
    assert lines == ["sub: ImportError", "sub: ImportError", "main: Fragment"]


@pytest.mark.parametrize("config", ["isolated", "legacy"])
def test_subinterpreter_first(config):
    # CPython runs a single-phase init function with the main interpreter
    # active, so the main interpreter owns the module even here. What holds:
    # the module is never usable in two interpreters, and every refusal is
    # an ImportError.
    lines = run_python(
        SUBINTERPRETER_IMPORT
        + f"""
import_in_subinterpreter({config!r})
try:
    import korvel
    korvel.Fragment(b"1", validate=False)
    print("main: imported")
except BaseException as e:
    print("main:", type(e).__name__)
import_in_subinterpreter({config!r})
"""
    )
    assert lines == ["sub: ImportError", "main: imported", "sub: ImportError"]


def test_module_init_from_many_threads():
    lines = run_python(
        """
import sys, threading
barrier = threading.Barrier(16)
seen = []
def worker():
    barrier.wait()
    import korvel
    fragment = korvel.Fragment(b"[1]", validate=False)
    seen.append((id(korvel), id(korvel.Fragment), type(fragment) is korvel.Fragment))
threads = [threading.Thread(target=worker) for _ in range(16)]
for t in threads: t.start()
for t in threads: t.join()
print(len(seen), len(set(seen)), all(ok for _, _, ok in seen))
"""
    )
    assert lines == ["16 1 True"]


@pytest.mark.skipif(not FREE_THREADED, reason="needs the free-threaded build")
class TestGlobalLock:
    def test_lock_enabled_by_import(self):
        lines = run_python(
            """
import sys
before = sys._is_gil_enabled()
import korvel
print(before, sys._is_gil_enabled())
"""
        )
        assert lines == ["False True"]

    def test_lock_forced_off(self):
        lines = run_python(
            """
import sys
import korvel
print(sys._is_gil_enabled())
""",
            PYTHON_GIL="0",
        )
        assert lines == ["False"]
