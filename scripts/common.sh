# Shared settings of the setup and test scripts (sourced, not run).

# Where the interpreters are built; outside the repo so that every clone
# reuses them.
KORVEL_PYTHONS=${KORVEL_PYTHONS:-/opt/korvel-python}
# The Debian suite whose python3.13 source package the interpreters come from.
SOURCE_SUITE=trixie
# 3.13: the regular build; 3.13t: free-threaded; 3.13d: regular with
# --with-pydebug, for reference-count checks.
INTERPRETERS=(3.13 3.13t 3.13d)

configure_flags() {
    case $1 in
        3.13) echo "" ;;
        3.13t) echo "--disable-gil" ;;
        3.13d) echo "--with-pydebug" ;;
        *) echo "unknown interpreter $1" >&2; return 1 ;;
    esac
}

venv_dir() {
    echo "$repo/.venv/$1"
}
