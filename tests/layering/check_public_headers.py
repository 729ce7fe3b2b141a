#!/usr/bin/env python3
"""Public headers of the library: each opens its namespace as exported (`namespace VQ_API vq`),
and none includes an internal header (those of an internal/ folder are not installed)."""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1])
internal = {p.name for p in src.glob("*/internal/*.h")}
public = sorted(src.glob("*/*.h")) + sorted(src.glob("*.h"))
faults = []
for h in public:
    text = h.read_text()
    for m in re.finditer(r'^\s*#\s*include\s*"([^"]+)"', text, re.M):
        if m.group(1) in internal:
            faults.append(f"{h}: includes internal header {m.group(1)}")
    if re.search(r"^namespace vq\b", text, re.M):
        faults.append(f"{h}: opens namespace vq without VQ_API (its declarations would not be exported)")
for f in faults:
    print(f)
print(f"{len(public)} public headers checked, {len(faults)} faults")
sys.exit(1 if faults else 0)
