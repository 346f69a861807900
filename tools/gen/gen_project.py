#!/usr/bin/env python3
"""Installs a project folder: copies a source folder and writes the two files
that the storage engine reads as item-model XML ("AbstractItemModelData").

  gen_project.py --source DIR --dest DIR --name NAME [--stamp FILE]

From the source folder:
  settings.tsv  the settings, one a line: key, value type, variant type,
                value, description (tab-separated; "#" starts a comment).
                The key's folders become folder rows in order of appearance.
                Variant types: string, int, uint, double, bool.
  library/      the library scripts; libmodel.xml lists its folders and
                scripts, folders first, each by name.
  everything else is copied as it is.
The destination is emptied first and receives NAME.zel.xml and libmodel.xml.
"""

import argparse
import os
import shutil
import sys
from xml.sax.saxutils import quoteattr

VARIANT_TYPES = {
    # name: (QVariant type number, type name)
    "bool": (1, "bool"),
    "int": (2, "int"),
    "uint": (3, "uint"),
    "double": (6, "double"),
    "string": (10, "QString"),
}
SETTING = 1
FOLDER = 0
SETTING_FLAGS = 3  # description editable, deletable
FOLDER_FLAGS = 6  # deletable, can add children
LIB_FOLDER = 0
LIB_SCRIPT = 1


def fail(message):
    print(f"gen_project: {message}", file=sys.stderr)
    sys.exit(1)


class Writer:
    def __init__(self):
        self.lines = []

    def line(self, depth, text):
        self.lines.append(" " * depth + text)

    def value(self, depth, variant, data):
        number, name = VARIANT_TYPES[variant]
        self.line(depth, f"<Value type=\"{number}\" data={quoteattr(data)} typename=\"{name}\"/>")

    def item(self, depth, role, role_name, variant, data):
        self.line(depth, f"<ItemData role=\"{role}\" rolename=\"{role_name}\">")
        self.value(depth + 1, variant, data)
        self.line(depth, "</ItemData>")

    def text(self):
        return "\n".join(self.lines) + "\n"


def start_document(writer, headers):
    writer.line(0, "<AbstractItemModelData xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                   "xsi:noNamespaceSchemaLocation=\"itemmodeldata.xsd\">")
    writer.line(1, f"<Headers size=\"{len(headers)}\">")
    for section, header in enumerate(headers):
        writer.line(2, f"<Header section=\"{section}\">")
        if header is None:
            writer.line(3, "<Value type=\"0\" data=\"\" typename=\"\"/>")
        else:
            writer.value(3, "string", header)
        writer.line(2, "</Header>")
    writer.line(1, "</Headers>")


def write_rows(writer, depth, nodes, write_columns):
    writer.line(depth, f"<Rows size=\"{len(nodes)}\">" if depth == 1 else f"<ChildRows size=\"{len(nodes)}\">")
    for row, node in enumerate(nodes):
        writer.line(depth + 1, f"<Row row=\"{row}\">")
        write_columns(writer, depth + 2, node)
        writer.line(depth + 1, "</Row>")
    writer.line(depth, "</Rows>" if depth == 1 else "</ChildRows>")


# Settings -------------------------------------------------------------------

class SettingsNode:
    def __init__(self, name):
        self.name = name
        self.children = []
        self.setting = None  # (variant, value, value type, description)

    def child(self, name):
        for node in self.children:
            if node.name == name and node.setting is None:
                return node
        node = SettingsNode(name)
        self.children.append(node)
        return node


def read_settings(path):
    root = SettingsNode("")
    keys = set()
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 5:
                fail(f"{path}:{number}: expected 5 tab-separated fields, got {len(fields)}")
            key, value_type, variant, value, description = fields
            if not key.startswith("/") or key in keys:
                fail(f"{path}:{number}: bad or repeated key {key!r}")
            if variant not in VARIANT_TYPES:
                fail(f"{path}:{number}: unknown variant type {variant!r}")
            keys.add(key)
            parts = key[1:].split("/")
            node = root
            for folder in parts[:-1]:
                node = node.child(folder)
            leaf = SettingsNode(parts[-1])
            leaf.setting = (variant, value, int(value_type), description)
            node.children.append(leaf)
    return root


def settings_columns(writer, depth, node):
    if node.setting is None:
        variant, value, value_type, description = "string", "", 0, ""
        kind, flags = FOLDER, FOLDER_FLAGS
    else:
        variant, value, value_type, description = node.setting
        kind, flags = SETTING, SETTING_FLAGS
    columns = [("string", node.name), (variant, value), ("string", description),
               ("int", str(kind)), ("int", str(flags)), ("int", str(value_type))]
    for column, (column_variant, data) in enumerate(columns):
        writer.line(depth, f"<Column column=\"{column}\">")
        writer.item(depth + 1, 0, "DisplayRole", column_variant, data)
        if column == 0 and node.children:
            write_rows(writer, depth + 1, node.children, settings_columns)
        else:
            writer.line(depth + 1, "<ChildRows size=\"0\"/>")
        writer.line(depth, "</Column>")


def settings_xml(path):
    writer = Writer()
    start_document(writer, ["Name", "Value", "Description", "Type", "Flags", "ValueType"])
    write_rows(writer, 1, read_settings(path).children, settings_columns)
    writer.line(0, "</AbstractItemModelData>")
    return writer.text()


# Library --------------------------------------------------------------------

def library_nodes(directory):
    entries = sorted(os.listdir(directory))
    folders = [e for e in entries if os.path.isdir(os.path.join(directory, e))]
    scripts = [e for e in entries if os.path.isfile(os.path.join(directory, e))]
    return ([(name, LIB_FOLDER, library_nodes(os.path.join(directory, name))) for name in folders]
            + [(name, LIB_SCRIPT, []) for name in scripts])


def library_columns(writer, depth, node):
    name, kind, children = node
    writer.line(depth, "<Column column=\"0\">")
    writer.item(depth + 1, 0, "DisplayRole", "string", name)
    writer.item(depth + 1, 32, "UserRole", "int", str(kind))
    writer.item(depth + 1, 33, "33", "int", str(15 if kind == LIB_FOLDER else 7))
    if children:
        write_rows(writer, depth + 1, children, library_columns)
    else:
        writer.line(depth + 1, "<ChildRows size=\"0\"/>")
    writer.line(depth, "</Column>")
    writer.line(depth, "<Column column=\"1\">")
    writer.item(depth + 1, 0, "DisplayRole", "string", "")
    writer.line(depth + 1, "<ChildRows size=\"0\"/>")
    writer.line(depth, "</Column>")


def library_xml(directory):
    writer = Writer()
    start_document(writer, [None, None])
    nodes = library_nodes(directory) if os.path.isdir(directory) else []
    write_rows(writer, 1, nodes, library_columns)
    writer.line(0, "</AbstractItemModelData>")
    return writer.text()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--dest", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--stamp")
    args = parser.parse_args()

    settings_table = os.path.join(args.source, "settings.tsv")
    if not os.path.isfile(settings_table):
        fail(f"{settings_table} is missing")
    settings = settings_xml(settings_table)
    library = library_xml(os.path.join(args.source, "library"))

    if os.path.isdir(args.dest):
        shutil.rmtree(args.dest)
    shutil.copytree(args.source, args.dest, ignore=shutil.ignore_patterns("settings.tsv"))
    with open(os.path.join(args.dest, args.name + ".zel.xml"), "w", encoding="utf-8") as f:
        f.write(settings)
    with open(os.path.join(args.dest, "libmodel.xml"), "w", encoding="utf-8") as f:
        f.write(library)
    if args.stamp:
        with open(args.stamp, "w", encoding="utf-8") as f:
            f.write("")


if __name__ == "__main__":
    main()
