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
    rows.append(("plintor --run, whole process", f"{ms(a):.1f} ms", "<= 1.1x php -n",
                 f"php -n same code {ms(p):.1f} ms ({ratio:.2f}x)", ratio <= 1.1))
    ratio = a["peak_MiB"] / p["peak_MiB"]
    rows.append(("plintor --run, peak memory", f"{a['peak_MiB']:.1f} MiB", "<= 1.2x php -n",
                 f"php -n {p['peak_MiB']:.1f} MiB ({ratio:.2f}x)", ratio <= 1.2))
for kind, limit, peer in (("Pipe", 1.2, "to a pipe"), ("File", 1.5, "> FILE")):
    a, p = find(f"BM_PlintorLargeTo{kind}"), find(f"BM_PhpLargeTo{kind}")
    if a and p:
        ratio = ms(a) / ms(p)
        label = "100 MB output to a pipe" if kind == "Pipe" else "100 MB output, --output FILE"
        rows.append((label, f"{ms(a):.0f} ms", f"<= {limit}x php -n",
                     f"php -n {peer} {ms(p):.0f} ms ({ratio:.2f}x)", ratio <= limit))
        rows.append((label + ", peak memory", f"{a['peak_MiB']:.1f} MiB", "<= 64 MiB",
                     f"php -n {p['peak_MiB']:.1f} MiB", a["peak_MiB"] <= 64))
lp = find("BM_LivePreview")
if lp:
    rows.append(("live preview, example dictionary", f"{ms(lp):.1f} ms", "<= 50 ms", "-",
                 ms(lp) <= 50))
m = find("BM_ModelCode")
if m:
    mb = m["bytes_per_second"] / 1e6
    rows.append(("model code, 1000 x 30, richer model", f"{mb:.0f} MB/s", ">= 300 MB/s", "-",
                 mb >= 300))
# A connected run over 500 tables x 20 columns against the database's own schema extraction,
# run in turns: the medians of both and their ratio.
for database, tool in (("Firebird", "isql-fb -x"), ("MariaDB", "mariadb-dump --no-data"),
                       ("PostgreSQL", "pg_dump -s"), ("SQLite", "sqlite3 .schema")):
    c = find("BM_ConnectedRun" + database)
    if not c:
        continue
    label = f"connected run, 500 x 20, {database}"
    if c.get("error_occurred"):
        rows.append((label, "-", "<= 0.5x " + tool, c.get("error_message", "failed"), False))
        continue
    rows.append((label, f"{c['plintor_ms']:.0f} ms", "<= 0.5x " + tool,
                 f"{tool} {c['peer_ms']:.0f} ms ({c['ratio']:.2f}x)", c["ratio"] <= 0.5))
for name, label in (("BM_ProjectSave", "project save, 10 MB"), ("BM_ProjectLoad", "project load, 10 MB")):
    b = find(name)
    if b:
        mb = b["bytes_per_second"] / 1e6
        rows.append((label, f"{mb:.0f} MB/s", ">= 200 MB/s", "-", mb >= 200))
for name, label, limit in (("BM_GeneratedFilesFirstRun", "1,000 files of 10 KB, first run", 300),
                           ("BM_GeneratedFilesUnchanged", "1,000 files of 10 KB, nothing changed", 100)):
    b = find(name)
    if b:
        rows.append((label, f"{ms(b):.0f} ms", f"<= {limit} ms beyond the run", "-",
                     ms(b) <= limit))
w = find("BM_WindowStart")
if w:
    # Where the time goes: the libraries loaded before main(), then the window built.
    phases = ""
    if "main_ms" in w and "built_ms" in w:
        phases = f"main() at {w['main_ms']:.0f} ms, built at {w['built_ms']:.0f} ms"
    rows.append(("window, start to shown", f"{w['shown_ms']:.0f} ms", "<= 100 ms",
                 phases or "-", w["shown_ms"] <= 100))
    rows.append(("window, peak memory", f"{w['peak_MiB']:.0f} MiB", "<= 60 MiB", "-",
                 w["peak_MiB"] <= 60))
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
