#!/usr/bin/env python3
"""Writes README.md as one HTML page, the help the window's F1 opens: headings carry the anchors
GitHub gives them, so links into a section work the same in both places."""
import html
import re
import sys


def anchor(text):
    text = re.sub(r"[`*]", "", text).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def inline(text):
    parts = re.split(r"(`[^`]*`)", text)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) >= 2:
            out.append("<code>" + html.escape(part[1:-1]) + "</code>")
            continue
        part = html.escape(part, quote=False)
        part = re.sub(r"!\[([^\]]*)\]\(([^)]*)\)", r'<img alt="\1" src="\2">', part)
        part = re.sub(r"\[([^\]]+)\]\(([^)]*)\)", r'<a href="\2">\1</a>', part)
        part = re.sub(r"\*\*([^*]+)\*\*", r"<strong>\1</strong>", part)
        out.append(part)
    return "".join(out)


def table_cells(line):
    line = line.strip()
    if line.startswith("|"):
        line = line[1:]
    if line.endswith("|") and not line.endswith("\\|"):
        line = line[:-1]
    cells, cell, code = [], "", False
    i = 0
    while i < len(line):
        c = line[i]
        if c == "`":
            code = not code
        if c == "\\" and i + 1 < len(line) and line[i + 1] == "|":
            cell += "|"
            i += 2
            continue
        if c == "|" and not code:
            cells.append(cell.strip())
            cell = ""
        else:
            cell += c
        i += 1
    cells.append(cell.strip())
    return cells


def convert(lines):
    out = []
    i = 0
    paragraph = []

    def flush():
        if paragraph:
            out.append("<p>" + inline(" ".join(paragraph)) + "</p>")
            paragraph.clear()

    while i < len(lines):
        line = lines[i]
        if line.startswith("```"):
            flush()
            i += 1
            code = []
            while i < len(lines) and not lines[i].startswith("```"):
                code.append(lines[i])
                i += 1
            out.append("<pre><code>" + html.escape("\n".join(code)) + "</code></pre>")
            i += 1
            continue
        heading = re.match(r"^(#{1,6}) (.*)$", line)
        if heading:
            flush()
            level = len(heading.group(1))
            text = heading.group(2)
            out.append(f'<h{level} id="{anchor(text)}">{inline(text)}</h{level}>')
            i += 1
            continue
        if line.startswith("|") and i + 1 < len(lines) and re.match(r"^\|[-| :]+\|?$", lines[i + 1].strip()):
            flush()
            head = table_cells(line)
            out.append("<table><thead><tr>" + "".join(f"<th>{inline(c)}</th>" for c in head) +
                       "</tr></thead><tbody>")
            i += 2
            while i < len(lines) and lines[i].startswith("|"):
                out.append("<tr>" + "".join(f"<td>{inline(c)}</td>" for c in table_cells(lines[i])) + "</tr>")
                i += 1
            out.append("</tbody></table>")
            continue
        if re.match(r"^\s*[-*] ", line) or re.match(r"^\s*\d+\. ", line):
            flush()
            ordered = bool(re.match(r"^\s*\d+\. ", line))
            out.append("<ol>" if ordered else "<ul>")
            item = None
            while i < len(lines) and (re.match(r"^\s*([-*]|\d+\.) ", lines[i]) or
                                      (lines[i].startswith("  ") and lines[i].strip())):
                m = re.match(r"^\s*([-*]|\d+\.) (.*)$", lines[i])
                if m and not lines[i].startswith("    "):
                    if item is not None:
                        out.append("<li>" + inline(" ".join(item)) + "</li>")
                    item = [m.group(2)]
                else:
                    item.append(lines[i].strip())
                i += 1
            if item is not None:
                out.append("<li>" + inline(" ".join(item)) + "</li>")
            out.append("</ol>" if ordered else "</ul>")
            continue
        if not line.strip():
            flush()
        else:
            paragraph.append(line.strip())
        i += 1
    flush()
    return out


def main():
    source, target = sys.argv[1], sys.argv[2]
    lines = open(source, encoding="utf-8").read().splitlines()
    body = "\n".join(convert(lines))
    page = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Plintor</title>\n"
            "<style>body{font-family:sans-serif;max-width:60em;margin:2em auto;padding:0 1em;"
            "line-height:1.45}code,pre{font-family:monospace;background:#f4f4f4}"
            "pre{padding:.6em;overflow:auto}table{border-collapse:collapse}"
            "td,th{border:1px solid #ccc;padding:.25em .5em;vertical-align:top}</style>\n"
            "</head><body>\n" + body + "\n</body></html>\n")
    open(target, "w", encoding="utf-8").write(page)


main()
