"""The float conversions' generated table and constants match the scripts
that derive them (a hand edit, or a script change not carried over, shows
here)."""
import os
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent


# The scripts do exact arithmetic in Python, the same on every CPU: under
# emulation the run may name a native interpreter for them, which must not
# take the emulated one's paths (its wrapper sets PYTHONEXECUTABLE, and the
# stdlib is found from that).
SCRIPT_PYTHON = os.environ.get("KORVEL_SCRIPT_PYTHON", sys.executable)
SCRIPT_ENV = {
    name: value
    for name, value in os.environ.items()
    if SCRIPT_PYTHON == sys.executable or name not in ("PYTHONEXECUTABLE", "PYTHONHOME", "PYTHONPATH")
}


def run(script):
    return subprocess.run(
        [SCRIPT_PYTHON, str(REPO / "scripts" / script)], capture_output=True, text=True, check=True, env=SCRIPT_ENV
    )


def test_powers_of_five_table_is_generated():
    assert run("generate_powers_of_five.py").stdout == (REPO / "src" / "numbers" / "powers_of_five.inc").read_text()


def test_float_writer_formulas_and_constants_hold():
    assert run("check_float_formulas.py").stdout.startswith("formulas hold")
