"""The bar chart: one panel per operation, throughput per library and document;
then one per operation on the small values, time per call.

Throughput (MB/s, higher is better) puts documents of different sizes on one
scale and still reads when korvel's bar is missing. The copy floor is left
out: it is tens of times higher than the rest and would flatten them. Small
values are drawn in nanoseconds on a log scale: from a few to thousands.
"""

from . import measure_small, operations, units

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
    panels = [(operation, False) for operation in operations.OPERATIONS]
    values = [v["name"] for v in results.get("small", {}).get("values", [])]
    if values:
        panels += [(operation, True) for operation in measure_small.OPERATIONS]
    width = max(12, 1.9 * len(documents) + 3, 1.3 * len(values) + 3)
    fig, axes = plt.subplots(len(panels), 1, figsize=(width, 3.4 * len(panels)), squeeze=False)
    for ax, (operation, is_small) in zip(axes[:, 0], panels):
        if is_small:
            _panel(ax, results["small"]["figures"], operation, values, "net_ns", True)
        else:
            _panel(ax, results["figures"], operation, documents, "mb_per_s", False)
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


def _panel(ax, all_figures, operation, documents, key, is_small):
    from matplotlib.patches import Patch

    entries = [e for e in operations.ENTRIES if e.operation == operation and e.library != "copy"]
    figures = {(f["library"], f["document"]): f for f in all_figures if f["operation"] == operation}
    shown = [e for e in entries if any(figures.get((e.library, d), {}).get("status") == "ok" for d in documents)]
    width = 0.8 / max(len(shown), 1)
    for i, entry in enumerate(shown):
        xs, heights = [], []
        for j, document in enumerate(documents):
            figure = figures.get((entry.library, document))
            # a time at or below the empty call's has no bar on a log scale
            if figure and figure["status"] == "ok" and figure[key] > 0:
                xs.append(j - 0.4 + width * (i + 0.5))
                heights.append(figure[key])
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
    if is_small:
        ax.set_yscale("log")
        ax.set_ylabel("ns per call")
        ax.set_title(f"small values, {operations.TITLES[operation]} (ns per call beyond an empty call, "
                     "lower is better)", fontsize=10)
    else:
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
