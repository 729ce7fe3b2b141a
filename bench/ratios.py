#!/usr/bin/env python3
"""Runs the benchmark binaries and prints our throughput over the reference's.

Usage: ratios.py <build>/bench | <binary> ... [--flag=value ...]
       ratios.py <build>/bench/bench_hash --vq_portable --benchmark_min_time=0.2

Every argument that starts with "-" goes to each binary unchanged (for example
--vq_portable, --benchmark_min_time=..., --benchmark_filter=...). Benchmarks are named
<area>/<operation>/<impl>/<size>; each vq figure is paired with every reference of the same
area, operation and size in the same binary (openssl, openssl_generic: libcrypto's generic
code on a curve built from explicit parameters, gmp), one row each. The ratio is vq / reference
throughput (bytes per second if both set it, items per second otherwise, else inverse
time), so above 1.0 means we are faster.
"""

import json
import os
import subprocess
import sys

REFERENCES = ("openssl", "openssl_generic", "gmp")


def find_binaries(paths):
    found = []
    for p in paths:
        if os.path.isdir(p):
            for name in sorted(os.listdir(p)):
                f = os.path.join(p, name)
                if name.startswith("bench_") and os.path.isfile(f) and os.access(f, os.X_OK):
                    found.append(f)
        elif os.path.isfile(p) and os.access(p, os.X_OK):
            found.append(p)
        else:
            sys.exit(f"ratios.py: not a benchmark binary or folder: {p}")
    if not found:
        sys.exit("ratios.py: no benchmark binaries found")
    return found


def run(binary, extra):
    cmd = [binary, "--benchmark_format=json"] + extra
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        sys.stderr.write(proc.stderr)
        sys.exit(f"ratios.py: {' '.join(cmd)} failed with status {proc.returncode}")
    return json.loads(proc.stdout)


def rate(b):
    """Throughput of one benchmark record, with the unit it is measured in."""
    if "bytes_per_second" in b:
        return b["bytes_per_second"], "B/s"
    if "items_per_second" in b:
        return b["items_per_second"], "items/s"
    t = b.get("real_time") or b.get("cpu_time")
    return (1.0 / t if t else 0.0), "1/t"


def human(v, unit):
    if unit == "B/s":
        for scale, suffix in ((1 << 30, "GiB/s"), (1 << 20, "MiB/s"), (1 << 10, "KiB/s")):
            if v >= scale:
                return f"{v / scale:8.2f} {suffix}"
        return f"{v:8.2f} B/s"
    if unit == "items/s":
        for scale, suffix in ((1e9, "G/s"), (1e6, "M/s"), (1e3, "k/s")):
            if v >= scale:
                return f"{v / scale:8.2f} {suffix}"
        return f"{v:8.2f} /s"
    return f"{v:10.4g} {unit}"


def size_key(size):
    return (0, int(size), "") if size.isdigit() else (1, 0, size)


def pair(report):
    """(area/op, size) -> {impl: record}, in first-seen order. With repetitions the
    median is taken (the mean if no median was reported), else the single run."""
    rows = {}
    rank = {}
    for b in report.get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        if b.get("run_type") == "aggregate":
            r = {"median": 3, "mean": 2}.get(b.get("aggregate_name"), 0)
        else:
            r = 1
        if r == 0:
            continue
        parts = b.get("run_name", b["name"]).split("/")
        if len(parts) < 4:
            continue
        area, op, impl, size = parts[0], parts[1], parts[2], "/".join(parts[3:])
        key = (f"{area}/{op}", size)
        if rank.get((key, impl), 0) < r:
            rows.setdefault(key, {})[impl] = b
            rank[(key, impl)] = r
    return rows


def main(argv):
    paths = [a for a in argv if not a.startswith("-")]
    extra = [a for a in argv if a.startswith("-") and a != "--"]
    if not paths:
        sys.exit(__doc__)
    lines = []
    for binary in find_binaries(paths):
        report = run(binary, extra)
        found = []
        for (name, size), impls in pair(report).items():
            if "vq" not in impls:
                continue
            for rank, ref in enumerate(r for r in REFERENCES if r in impls):
                ours, unit = rate(impls["vq"])
                theirs, unit2 = rate(impls[ref])
                if unit != unit2:
                    continue
                ratio = ours / theirs if theirs else float("inf")
                row = (os.path.basename(binary), name, size, ref, human(ours, unit), human(theirs, unit), ratio)
                found.append((name, size_key(size), rank, row))
        # Random interleaving scrambles the report; the table goes by operation and size.
        lines.extend(row for _, _, _, row in sorted(found, key=lambda x: (x[0], x[1], x[2])))
    if not lines:
        sys.exit("ratios.py: no vq / reference pairs found")
    flags = " ".join(extra) or "(default)"
    print(f"flags: {flags}   OPENSSL_ia32cap={os.environ.get('OPENSSL_ia32cap', '(unset)')}")
    w = [max(len(str(x[i])) for x in lines) for i in range(4)]
    w = [max(a, len(h)) for a, h in zip(w, ("binary", "benchmark", "size", "ref"))]
    head = f"{'binary':<{w[0]}}  {'benchmark':<{w[1]}}  {'size':>{w[2]}}  {'ref':<{w[3]}}  {'vq':>14}  {'reference':>14}  ratio"
    print(head)
    print("-" * len(head))
    for b, n, s, r, o, t, q in lines:
        print(f"{b:<{w[0]}}  {n:<{w[1]}}  {s:>{w[2]}}  {r:<{w[3]}}  {o:>14}  {t:>14}  {q:5.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
