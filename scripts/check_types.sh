#!/usr/bin/env bash
# Checks the type stubs (korvel-stubs, installed beside the module) as a
# user's type checker sees them:
# - stubtest compares every name, parameter, default and the final class
#   with the module as built into the venv;
# - mypy --strict passes on typed uses of every name
#   (tests/type_checks/usage.py) and reports each wrong call of
#   tests/type_checks/wrong_calls.py: every line there names the error it
#   must cause in an ignore comment, and --strict turns an ignore that
#   silences nothing into an error.
#
#   scripts/check_types.sh [VENV]    (default: the tools venv)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/common.sh
. "$repo/scripts/common.sh"

py=$(venv_dir "${1:-$TOOLS_VENV}")/bin/python
# Away from the repo, so that only the installed module and stubs are found,
# and the cache is thrown away.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$py" -m mypy.stubtest korvel
"$py" -m mypy --strict --warn-unused-ignores "$repo/tests/type_checks"
