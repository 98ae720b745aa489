"""The documents: where they are and which ones a run takes."""

import os
import pathlib

DEFAULT_DOCUMENTS = ("twitter", "citm_catalog", "canada", "github_events")


def default_directory():
    # The shared data sits beside the repository, as for the tests.
    override = os.environ.get("KORVEL_CORPUS")
    if override:
        return pathlib.Path(override)
    return pathlib.Path(__file__).resolve().parent.parent.parent / "shared" / "corpus"


def available(directory):
    return sorted(path.stem for path in directory.glob("*.json"))


def select(directory, names=None, everything=False):
    """(name, bytes) of the chosen documents, in the order asked for."""
    if not directory.is_dir():
        raise SystemExit(f"bench: no corpus at {directory} (set --corpus or KORVEL_CORPUS)")
    present = available(directory)
    if everything:
        chosen = present
    else:
        chosen = list(names or DEFAULT_DOCUMENTS)
        unknown = [name for name in chosen if name not in present]
        if unknown:
            raise SystemExit(f"bench: unknown document(s) {', '.join(unknown)}; have {', '.join(present)}")
    return [(name, (directory / f"{name}.json").read_bytes()) for name in chosen]
