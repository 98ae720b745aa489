"""The bar chart: one panel per operation, throughput per library and document.

Throughput (MB/s, higher is better) puts documents of different sizes on one
scale and still reads when korvel's bar is missing. The copy floor is left
out: it is tens of times higher than the rest and would flatten them.
"""

from . import operations, units

COLORS = {
    "korvel": "#c0392b",
    "orjson": "#2e86c1",
    "msgspec": "#17a589",
    "rapidjson": "#8e44ad",
    "ujson": "#d68910",
    "simplejson": "#7f8c8d",
    "json": "#34495e",
    "simdjson": "#2e86c1",
    "marshal": "#d5d8dc",
}


def draw(results, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    documents = [d["name"] for d in results["documents"]]
    panels = operations.OPERATIONS
    fig, axes = plt.subplots(len(panels), 1, figsize=(max(12, 1.9 * len(documents) + 3), 3.4 * len(panels)), squeeze=False)
    for ax, operation in zip(axes[:, 0], panels):
        _panel(ax, results, operation, documents)
    python = results["meta"]["python"]
    build = "free-threaded" if python["free_threaded"] else "regular"
    fig.suptitle(
        f"korvel and its peers, CPython {python['version'].split()[0]} ({build}), "
        f"{results['meta']['machine']['cpu']}",
        fontsize=11,
    )
    fig.tight_layout(rect=(0, 0, 1, 0.98))
    fig.savefig(path, dpi=100)
    plt.close(fig)


def _panel(ax, results, operation, documents):
    from matplotlib.patches import Patch

    entries = [e for e in operations.ENTRIES if e.operation == operation and e.library != "copy"]
    figures = {(f["library"], f["document"]): f for f in results["figures"] if f["operation"] == operation}
    shown = [e for e in entries if any(figures.get((e.library, d), {}).get("status") == "ok" for d in documents)]
    width = 0.8 / max(len(shown), 1)
    for i, entry in enumerate(shown):
        xs, heights = [], []
        for j, document in enumerate(documents):
            figure = figures.get((entry.library, document))
            if figure and figure["status"] == "ok":
                xs.append(j - 0.4 + width * (i + 0.5))
                heights.append(figure["mb_per_s"])
        label = entry.call + (" (floor)" if entry.role == "floor" else "")
        bars = ax.bar(xs, heights, width, label=label, color=COLORS.get(entry.library, "#999999"),
                      edgecolor="black" if entry.role == "korvel" else "none",
                      hatch="//" if entry.role == "floor" else None)
        if len(documents) <= 6:  # past that the numbers would overlap
            ax.bar_label(bars, fmt="%.0f", fontsize=6, rotation=90, padding=2)
    handles, labels = ax.get_legend_handles_labels()
    for entry in entries:
        if entry.role == "korvel" and entry not in shown:
            # a legend entry without bars says why korvel has none here
            handles.append(Patch(facecolor="white", edgecolor=COLORS["korvel"]))
            labels.append(f"{entry.call}\n({_reason(figures, entry, documents)})")
    ax.set_xticks(range(len(documents)), documents, rotation=20 if len(documents) > 6 else 0)
    ax.set_ylabel("MB/s")
    basis = "output" if operation.startswith("encode") else "input"
    ax.set_title(f"{operations.TITLES[operation]} (MB/s of the {basis}, higher is better)", fontsize=10)
    ax.margins(y=0.2)
    ax.legend(handles, labels, fontsize=7, loc="upper left", bbox_to_anchor=(1.01, 1), frameon=False)
    ax.grid(axis="y", alpha=0.3)


def _reason(figures, entry, documents):
    for document in documents:
        figure = figures.get((entry.library, document))
        if figure and figure["status"] != "ok":
            return units.failure(figure)
    return "not measured"
