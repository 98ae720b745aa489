"""Per-call figures from a callgrind output file written with
--cache-sim=yes --branch-sim=yes --dump-instr=yes --dump-line=no: the
simulated cache misses and mispredicted branches of the collected calls,
and the module's own code that they executed (distinct instruction bytes,
and the distinct 64-byte lines that hold them, which is what the
instruction cache sees).

    python bench/callgrind_figures.py OUT MODULE CALLS [LOOP_N LOOP_2N N]

MODULE is the korvel shared object that was loaded; its instructions'
sizes come from objdump. LOOP_N and LOOP_2N, when given, are outputs of
whole runs (collecting everything) that looped N and 2N calls: their
difference over N is what one iteration of a loop of calls costs, the
interpreter's own work included, and with it the misses that the module's
code causes the interpreter's (and the other way round).
"""
import re
import subprocess
import sys


ENTRY = re.compile(r"(dump[bs]|load[bs])_entry|fragment_new")


def instruction_sizes(module):
    """{file address: size} of every instruction of the module's code."""
    text = subprocess.run(["objdump", "-d", "--no-show-raw-insn", module], capture_output=True, text=True,
                          check=True).stdout
    addresses = sorted({int(m.group(1), 16) for m in re.finditer(r"^\s+([0-9a-f]+):", text, re.M)})
    return {a: b - a for a, b in zip(addresses, addresses[1:]) if b - a <= 15}


def symbol_address(module, name):
    text = subprocess.run(["nm", "-C", module], capture_output=True, text=True, check=True).stdout
    for line in text.splitlines():
        parts = line.split(maxsplit=2)
        if len(parts) == 3 and parts[2].startswith(name + "("):
            return int(parts[0], 16)
    raise SystemExit(f"callgrind_figures: no symbol {name} in {module}")


def parse(path):
    """Event totals, and per object the set of executed instruction
    addresses with the first address seen of each function."""
    events = []
    totals = None
    names = {"ob": {}, "fn": {}, "cob": {}, "cfn": {}}
    ob = fn = None
    executed = {}
    entries = {}
    address = 0
    skip_next_cost = False
    with open(path) as lines:
        for line in lines:
            line = line.rstrip("\n")
            if not line:
                continue
            head = line[0]
            if head.isdigit() or head in "+-*":
                fields = line.split()
                position = fields[0]
                if position.startswith("0x"):
                    address = int(position, 16)
                elif position[0] in "+-":
                    address += int(position, 0) if position[0] == "-" else int(position[1:], 0)
                # "*" keeps the address.
                executed.setdefault(ob, set()).add(address)
                entries.setdefault((ob, fn), address)
                if skip_next_cost:
                    skip_next_cost = False  # a call's inclusive cost
                    continue
                for i, value in enumerate(fields[1:]):
                    totals[i] += int(value)
                continue
            key, _, rest = line.partition("=")
            if key in ("ob", "fn", "cob", "cfn", "fl", "fi", "fe", "cfi", "cfl"):
                m = re.match(r"\((\d+)\)(?: (.*))?", rest)
                if m and key in names:
                    if m.group(2) is not None:
                        names[key if key in ("ob", "fn") else key[1:]][m.group(1)] = m.group(2)
                    value = names[key if key in ("ob", "fn") else key[1:]].get(m.group(1))
                else:
                    value = rest
                if key == "ob":
                    ob = value
                elif key == "fn":
                    fn = value
            elif key == "calls":
                skip_next_cost = True
            elif line.startswith("events:"):
                events = line.split()[1:]
                totals = [0] * len(events)
    return dict(zip(events, totals)), executed, entries


def summary(path):
    """The event totals of a whole run."""
    events = totals = None
    with open(path) as lines:
        for line in lines:
            if line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith(("summary:", "totals:")):
                totals = [int(v) for v in line.split()[1:]]
    return dict(zip(events, totals))


def main():
    path, module, calls = sys.argv[1], sys.argv[2], int(sys.argv[3])
    totals, executed, entries = parse(path)
    objects = [ob for ob in executed if ob and ob.endswith(module.rsplit("/", 1)[-1])]
    if not objects:
        raise SystemExit("callgrind_figures: the module executed nothing")
    (ob,) = objects
    sizes = instruction_sizes(module)
    # Where the module was loaded: from an entry function's first
    # instruction, the first of it that a call executes.
    name = next(f for (o, f) in entries if o == ob and f and ENTRY.search(f))
    base = entries[(ob, name)] - symbol_address(module, name.split("(")[0])
    addresses = [a - base for a in executed[ob]]
    code_bytes = sum(sizes.get(a, 0) for a in addresses)
    code_lines = len({a >> 6 for a in addresses})

    def per_call(event):
        return totals.get(event, 0) / calls

    mispredicted = per_call("Bcm") + per_call("Bim")
    print(f"  simulated per call (the first, with cold caches, among them): I1 misses {per_call('I1mr'):,.1f}, D1 read misses {per_call('D1mr'):,.1f}, "
          f"D1 write misses {per_call('D1mw'):,.1f}, mispredicted branches {mispredicted:,.1f}")
    if len(sys.argv) > 4:
        once = summary(sys.argv[4])
        twice = summary(sys.argv[5])
        n = int(sys.argv[6])

        def per_iteration(event):
            return (twice.get(event, 0) - once.get(event, 0)) / n

        print(f"  simulated per loop iteration: instructions {per_iteration('Ir'):,.0f}, "
              f"I1 misses {per_iteration('I1mr'):,.1f}, D1 read misses {per_iteration('D1mr'):,.1f}, "
              f"mispredicted branches {per_iteration('Bcm') + per_iteration('Bim'):,.1f}")
    print(f"  module code executed: {code_bytes / 1024:.1f} KiB in {code_lines} lines of 64 bytes "
          f"({code_lines * 64 / 1024:.1f} KiB)")


if __name__ == "__main__":
    main()
