"""How figures are written in the reports."""


def duration(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def size(count):
    for unit, scale in (("MB", 1e6), ("kB", 1e3)):
        if count >= scale:
            return f"{count / scale:.3g} {unit}"
    return f"{count} B"


def rate(mb_per_s):
    return f"{mb_per_s:,.0f} MB/s" if mb_per_s >= 100 else f"{mb_per_s:.3g} MB/s"


def ratio(value):
    return f"{value:.2f}x" if value >= 0.1 else f"{value:.2g}x"


def failure(figure):
    """A short word for a figure that was not timed."""
    status = figure["status"]
    if status == "missing":
        return "not installed"
    reason = figure.get("reason") or ""
    if status == "wrong":
        return f"wrong result ({reason})"
    return f"unavailable ({reason.split(':')[0]})" if reason else "unavailable"
