#!/usr/bin/env python3
"""Writes the help page of a project kind's settings from the settings
themselves: each folder with what it is for, each setting with its kind of
value, its default and its own description.

  gen_settingshelp.py --settings settings.tsv --folders settingsfolders.tsv
                      --title TITLE --out page.htm

settings.tsv is an installed project's settings table (see gen_project.py);
settingsfolders.tsv gives a folder's purpose: folder key and description,
tab-separated.
A folder without a description line is listed without one.
"""

import argparse
import html
import sys

# The value types of the settings table, as the settings dialog edits them.
VALUE_KINDS = {
    "0": "text",
    "1": "whole number",
    "2": "whole number, not negative",
    "3": "whole number, not negative (0: no limit)",
    "4": "yes or no",
    "5": "NodeId, for example ns=1;s=Name or i=2258; empty: not configured (test cases that need it skip)",
    "6": "font family",
    "7": "trace level",
    "8": "folder relative to the working directory",
    "9": "folder relative to the project folder",
    "10": "DER file relative to the working directory",
    "11": "CRL file relative to the working directory",
    "12": "PEM file relative to the working directory",
    "13": "DER file relative to the project folder",
    "14": "CRL file relative to the project folder",
    "15": "PEM file relative to the project folder",
    "16": "message security mode",
    "17": "PKI type",
    "18": "security policy",
    "19": "certificate file relative to the project folder",
}


def fail(message):
    print(f"gen_settingshelp: {message}", file=sys.stderr)
    sys.exit(1)


def rows(path, width):
    with open(path, encoding="utf-8") as table:
        for number, raw in enumerate(table, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) < width:
                fail(f"{path}:{number}: {width} tab-separated fields expected")
            yield fields


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--settings", required=True)
    parser.add_argument("--folders", required=True)
    parser.add_argument("--title", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    purposes = {key: text for key, text in rows(args.folders, 2)}
    folders = {}  # folder key -> [(name, kind, default, description)], in order of appearance
    for key, value_type, _variant, default, description in rows(args.settings, 5):
        folder, _, name = key.rpartition("/")
        if value_type not in VALUE_KINDS:
            fail(f"{args.settings}: {key}: unknown value type {value_type}")
        folders.setdefault(folder, []).append((name, VALUE_KINDS[value_type], default, description))

    e = html.escape
    out = [
        "<!DOCTYPE html>",
        "<html>",
        f"<head><meta charset=\"utf-8\"><title>UA Kelvo - {e(args.title)}</title></head>",
        "<body>",
        f"<h1>{e(args.title)}</h1>",
        "<p>Project, Settings ... shows these settings by folder; a value is edited in place and checked "
        "against its kind before it is stored. The descriptions below are the settings' own, as the "
        "dialog shows them under the table.</p>",
        "<p><a href=\"index.htm\">Contents</a></p>",
    ]
    for folder, settings in folders.items():
        out.append(f"<h2 id=\"{e(folder.strip('/').replace('/', '-').replace(' ', '_'))}\">{e(folder)}</h2>")
        if folder in purposes:
            out.append(f"<p>{e(purposes[folder])}</p>")
        out.append("<table border=\"1\" cellpadding=\"4\" cellspacing=\"0\">")
        out.append("<tr><th>Setting</th><th>Value</th><th>Default</th><th>What it is for</th></tr>")
        for name, kind, default, description in settings:
            out.append(f"<tr><td>{e(name)}</td><td>{e(kind)}</td><td><code>{e(default)}</code></td>"
                       f"<td>{e(description)}</td></tr>")
        out.append("</table>")
    out += ["</body>", "</html>", ""]
    with open(args.out, "w", encoding="utf-8") as page:
        page.write("\n".join(out))


if __name__ == "__main__":
    main()
