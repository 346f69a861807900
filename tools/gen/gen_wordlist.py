#!/usr/bin/env python3
"""Generates the script editor's completion word list from the tables that
define the script interface: the structure types (their classes, the array
classes their fields need, their field names), the script's other class and
function names, its enumeration objects, the status codes and the names of
the "Identifier" object.

Output, one entry a line: a name alone, or "Group/Member" for a member of a
constant group; sections are separated by an empty line. The editor keeps the
file's order, so every section is sorted here."""
import argparse
import csv
import sys


def read_tsv(path):
    with open(path, newline="", encoding="ascii") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def read_names_csv(path, header):
    with open(path, newline="", encoding="ascii") as f:
        rows = list(csv.reader(f))
    if header:
        rows = rows[1:]
    return [row[0].strip() for row in rows if row and row[0].strip()]


def unique(names):
    seen = set()
    result = []
    for name in names:
        if name not in seen:
            seen.add(name)
            result.append(name)
    return result


def script_names(path):
    kinds = {}
    for row in read_tsv(path):
        kinds.setdefault(row["kind"], []).append(row["name"])
    return kinds


def structure_names(types, unwrapped):
    """Classes, array classes and field names of the wrapped structure types."""
    classes, arrays, fields = [], [], []
    known = {row["name"] for row in types}
    for name in unwrapped:
        if name not in known:
            sys.exit(f"unwrapped type {name} is not in the type table")
    for row in types:
        if row["name"] in unwrapped:
            continue
        classes.append("Ua" + row["name"])
        for entry in row["fields"].split(";"):
            field, field_type = entry.split(":", 1)
            fields.append(field)
            if field_type.endswith("[]"):
                element = field_type[:-2]
                # Enumeration arrays travel as plain integer arrays.
                if not element.startswith("enum:") and element not in unwrapped:
                    arrays.append("Ua" + element + "s")
    return classes, arrays, fields


def constant_groups(enums, status_codes, stack_codes):
    groups = {}
    for row in enums:
        members = [entry.split("=", 1)[0] for entry in row["members"].split(";")]
        groups[row["global"]] = members
    groups["StatusCode"] = status_codes
    groups["StackStatusCode"] = stack_codes
    return groups


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--types", required=True)
    parser.add_argument("--names", required=True)
    parser.add_argument("--enums", required=True)
    parser.add_argument("--status-codes", required=True)
    parser.add_argument("--stack-status-codes", required=True)
    parser.add_argument("--identifiers", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    kinds = script_names(args.names)
    unwrapped = set(kinds.get("unwrapped", []))
    classes, arrays, fields = structure_names(read_tsv(args.types), unwrapped)
    classes += kinds.get("service", [])
    for value in kinds.get("value", []):
        classes += ["Ua" + value, "Ua" + value + "s"]
    classes += ["Ua" + name + "s" for name in kinds.get("array", [])]
    classes = sorted(set(classes + arrays))

    groups = constant_groups(read_tsv(args.enums), read_names_csv(args.status_codes, True),
                             read_names_csv(args.stack_status_codes, True))
    identifiers = read_names_csv(args.identifiers, False)

    # A completion path looks up its group by the first entry of that name:
    # a lone word of a group's name would hide the group's members.
    hidden = set(groups) | {"Identifier"}
    words = [w for w in unique(kinds.get("word", []) + kinds.get("function", [])) if w not in hidden]
    fields = sorted(set(fields) - hidden)

    lines = classes + [""] + words + [""] + fields
    for group in sorted(groups):
        lines += [""] + [f"{group}/{member}" for member in unique(groups[group])]
    lines += [""] + [f"Identifier/{name}" for name in unique(identifiers)]

    for line in lines:
        if line.count("/") > 1 or any(c.isspace() for c in line):
            sys.exit(f"word list entry {line!r} is not a name or Group/Member")
    with open(args.output, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
