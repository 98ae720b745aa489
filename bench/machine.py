"""What the figures were taken on: machine, interpreter and korvel's build."""

import os
import pathlib
import platform
import sys
import sysconfig

from . import threads


def _first(path, key):
    try:
        for line in pathlib.Path(path).read_text().splitlines():
            name, _, value = line.partition(":")
            if name.strip() == key:
                return value.strip()
    except OSError:
        pass
    return None


def _read(path):
    try:
        return pathlib.Path(path).read_text().strip()
    except OSError:
        return None


def _korvel_build():
    # run.sh names the build directory; its CMake cache holds the flags
    directory = os.environ.get("KORVEL_BENCH_BUILD_DIR")
    if not directory:
        return None
    cache = pathlib.Path(directory) / "CMakeCache.txt"
    wanted = ("CMAKE_BUILD_TYPE", "CMAKE_CXX_COMPILER", "CMAKE_CXX_FLAGS", "CMAKE_CXX_FLAGS_RELEASE",
              "KORVEL_PORTABLE", "KORVEL_NO_AVX2")
    found = {}
    try:
        for line in cache.read_text().splitlines():
            name, _, value = line.partition("=")
            key = name.split(":")[0]
            if key in wanted:
                found[key] = value
    except OSError:
        return None
    return found


# The vector units that the validation table names, as /proc/cpuinfo calls
# them and as the table does.
_UNITS = (("sse2", "SSE2"), ("ssse3", "SSSE3"), ("avx2", "AVX2"), ("avx512f", "AVX-512F"), ("avx512bw", "AVX-512BW"),
          ("asimd", "NEON"))


def _vector_units():
    flags = set((_first("/proc/cpuinfo", "flags") or _first("/proc/cpuinfo", "Features") or "").split())
    return [name for flag, name in _UNITS if flag in flags]


def _korvel_paths(units, build):
    """The widest vector paths korvel's module takes on this CPU."""
    build = build or {}
    if build.get("KORVEL_PORTABLE") == "ON":
        return "portable"
    if "AVX2" in units and build.get("KORVEL_NO_AVX2") != "ON":
        return "AVX2"
    if "SSE2" in units:
        return "SSE2"
    return "NEON" if "NEON" in units else "portable"


def _simdjson_kernel():
    try:
        import simdjson
    except ImportError:
        return None
    return simdjson.Parser().implementation[0]


def describe():
    memory = _first("/proc/meminfo", "MemTotal")
    return {
        "machine": {
            "cpu": _first("/proc/cpuinfo", "model name") or platform.processor(),
            "cores": os.cpu_count(),
            "usable_cores": len(os.sched_getaffinity(0)),
            "memory": memory,
            "system": platform.platform(),
            "governor": _read("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor"),
            "load_average_at_start": os.getloadavg(),
        },
        "python": {
            "version": sys.version,
            "executable": sys.executable,
            "free_threaded": bool(sysconfig.get_config_var("Py_GIL_DISABLED")),
            "gil_enabled": threads.gil_enabled(),
            "debug": hasattr(sys, "gettotalrefcount"),
            "configure": sysconfig.get_config_var("CONFIG_ARGS"),
            "opt": sysconfig.get_config_var("OPT"),
        },
        "korvel_build": _korvel_build(),
        "vector": _vector(),
    }


def _vector():
    units = _vector_units()
    return {"units": units, "korvel": _korvel_paths(units, _korvel_build()), "simdjson": _simdjson_kernel()}
