#!/usr/bin/env python3
"""Prints the benchmark table: each case, its figure, its target and its peer of the same run."""
import json
import sys

runs = json.load(open(sys.argv[1]))["benchmarks"]


def find(name, aggregate="median"):
    for b in runs:
        if b["name"].startswith(name) and (b.get("aggregate_name", aggregate) == aggregate
                                           or "aggregate_name" not in b):
            return b
    return None


def ms(b):
    return b["real_time"] if b["time_unit"] == "ms" else b["real_time"] / 1e6


rows = []
e, p = find("BM_ExecuteCode"), find("BM_PhpCliPerRun")
if e and p:
    ratio = ms(p) / ms(e)
    rows.append(("ExecuteCode, small template", f"{ms(e):.3f} ms", "<= 0.5 ms, >= 20x php",
                 f"php per run {ms(p):.1f} ms ({ratio:.0f}x)", ms(e) <= 0.5 and ratio >= 20))
a, p = find("BM_PlintorProcess"), find("BM_PhpProcess")
if a and p:
    ratio = ms(a) / ms(p)
    rows.append(("plintor --run, whole process", f"{ms(a):.1f} ms", "<= 1.3x php",
                 f"php FILE {ms(p):.1f} ms ({ratio:.2f}x)", ratio <= 1.3))
lp = find("BM_LivePreview")
if lp:
    rows.append(("live preview, example dictionary", f"{ms(lp):.1f} ms", "<= 50 ms", "-",
                 ms(lp) <= 50))
m = find("BM_ModelCode")
if m:
    mb = m["bytes_per_second"] / 1e6
    rows.append(("model code, 1000 x 30", f"{mb:.0f} MB/s", ">= 100 MB/s", "-", mb >= 100))
c, i = find("BM_ConnectedRun"), find("BM_IsqlExtract")
if c and i:
    rows.append(("connected run, 500 x 20", f"{ms(c):.0f} ms", "<= 1500 ms, < isql-fb -x",
                 f"isql-fb -x {ms(i):.0f} ms", ms(c) <= 1500 and ms(c) < ms(i)))
for name, label in (("BM_ProjectSave", "project save, 10 MB"), ("BM_ProjectLoad", "project load, 10 MB")):
    b = find(name)
    if b:
        mb = b["bytes_per_second"] / 1e6
        rows.append((label, f"{mb:.0f} MB/s", ">= 50 MB/s", "-", mb >= 50))
w = find("BM_WindowStart")
if w:
    rows.append(("window, start to shown", f"{w['shown_ms']:.0f} ms", "<= 250 ms", "-",
                 w["shown_ms"] <= 250))
    rows.append(("window, peak memory", f"{w['peak_MiB']:.0f} MiB", "<= 120 MiB", "-",
                 w["peak_MiB"] <= 120))
s = find("BM_Soak")
if s:
    rows.append(("10,000 runs, memory growth", f"{s['growth_pct']:.1f} %", "<= 5 %",
                 f"after 100 runs {s['rss_after_100_KiB'] / 1024:.0f} MiB", s["growth_pct"] <= 5))

widths = [max(len(str(r[k])) for r in rows + [("case", "figure", "target", "peer", "")])
          for k in range(4)]
header = ("case", "figure", "target", "peer")
print("  ".join(h.ljust(widths[k]) for k, h in enumerate(header)) + "  met")
for r in rows:
    print("  ".join(str(r[k]).ljust(widths[k]) for k in range(4)) + ("  yes" if r[4] else "  NO"))
