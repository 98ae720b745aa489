"""Writing a run's files, and publishing them beside the program and in the README."""

import json
import re
import shutil

from . import report_chart, report_markdown

# The README's block between these lines is the published table.
README_START = "<!-- benchmark: written by bench/run.sh --publish -->"
README_END = "<!-- end of benchmark -->"
# The interpreter whose run the README shows.
README_LABEL = "3.13"


def write(results, directory):
    """results.json, results.md and chart.png in `directory`."""
    directory.mkdir(parents=True, exist_ok=True)
    written = [directory / "results.json", directory / "results.md"]
    written[0].write_text(json.dumps(results, indent=1) + "\n")
    written[1].write_text(report_markdown.full(results))
    chart = directory / "chart.png"
    try:
        report_chart.draw(results, chart)
        written.append(chart)
    except ImportError as error:
        print(f"bench: no chart ({error})")
    return written


def publish(results, directory, bench_directory):
    """Copies of the run's files in bench/, and the README's table."""
    suffix = "" if results["label"] == README_LABEL else f"-{results['label']}"
    written = []
    for name in ("results.json", "results.md", "chart.png"):
        source = directory / name
        if source.exists():
            stem, dot, extension = name.partition(".")
            target = bench_directory / f"{stem}{suffix}{dot}{extension}"
            shutil.copyfile(source, target)
            written.append(target)
    if not suffix:
        readme = bench_directory.parent / "README.md"
        if update_readme(readme, results):
            written.append(readme)
        else:
            print(f"bench: {readme} has no benchmark block ({README_START}); left as it is")
    return written


def update_readme(readme, results):
    text = readme.read_text()
    pattern = re.compile(re.escape(README_START) + ".*?" + re.escape(README_END), re.S)
    if not pattern.search(text):
        return False
    block = f"{README_START}\n{report_markdown.summary(results)}\n{README_END}"
    readme.write_text(pattern.sub(lambda _: block, text))
    return True
