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
    wanted = ("CMAKE_BUILD_TYPE", "CMAKE_CXX_COMPILER", "CMAKE_CXX_FLAGS", "CMAKE_CXX_FLAGS_RELEASE")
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
    }
