"""The stack's structure types and enumerations as one model.

Reads the declarative tables in data/ (types.tsv, enums.tsv and the side
table families.tsv), resolves every field's kind and checks the whole table,
so that the generators of records, service calls, server stubs and script
wrappers all start from the same checked facts:

    import typetable
    table = typetable.load()
    for t in table.types:            # the known-type list, in its order
        for f in t.fields:           # encoding order
            f.name, f.kind, f.is_array, f.builtin / f.structure / f.enum

Standard library only.
"""
import csv
import os

DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


class TableError(Exception):
    """The tables contradict themselves; the message names file and line."""


class Builtin:
    """A built-in value kind as the codec knows it.

    index: the kind's position in the encoder and decoder interfaces (its
    scalar operation Write<name>/Read<name>, its array operation
    Write<name>Array/Read<name>Array); variant_id: the type id a Variant
    carries for it; c_type: the in-memory record; lifecycle: how a record
    field of the kind starts and ends: "zero" (all bytes 0), "guid" (a copy
    of the all-zero Guid) or "record" (the functions
    OpcUa_<record_functions>_Initialize and _Clear).
    """

    def __init__(self, index, name, c_type, variant_id, lifecycle, record_functions=None):
        self.index = index
        self.name = name
        self.c_type = c_type
        self.variant_id = variant_id
        self.lifecycle = lifecycle
        self.record_functions = record_functions

    @property
    def owns_memory(self):
        """Whether a value of the kind can own blocks that Clear releases."""
        return self.lifecycle == "record"

    def __repr__(self):
        return f"Builtin({self.name})"


def _record(index, name, variant_id, functions=None):
    return Builtin(index, name, f"OpcUa_{name}", variant_id, "record", functions or name)


def _plain(index, name, variant_id, c_type=None):
    return Builtin(index, name, c_type or f"OpcUa_{name}", variant_id, "zero")


# The 25 built-in kinds in the codec's order.
BUILTINS = [
    _plain(0, "Boolean", 1),
    _plain(1, "SByte", 2),
    _plain(2, "Byte", 3),
    _plain(3, "Int16", 4),
    _plain(4, "UInt16", 5),
    _plain(5, "Int32", 6),
    _plain(6, "UInt32", 7),
    _plain(7, "Int64", 8),
    _plain(8, "UInt64", 9),
    _plain(9, "Float", 10),
    _plain(10, "Double", 11),
    _record(11, "String", 12),
    _plain(12, "DateTime", 13),
    Builtin(13, "Guid", "OpcUa_Guid", 14, "guid"),
    _record(14, "ByteString", 15),
    _record(15, "XmlElement", 16, "ByteString"),
    _record(16, "NodeId", 17),
    _record(17, "ExpandedNodeId", 18),
    _plain(18, "StatusCode", 19),
    _record(19, "DiagnosticInfo", 25),
    _record(20, "LocalizedText", 21),
    _record(21, "QualifiedName", 20),
    _record(22, "ExtensionObject", 22),
    _record(23, "DataValue", 23),
    _record(24, "Variant", 24),
]
BUILTIN_BY_NAME = {b.name: b for b in BUILTINS}


class Enum:
    """An enumeration: its members in descriptor order (not always value
    order) and the fields that carry it."""

    def __init__(self, order, name, members):
        self.order = order
        self.name = name
        self.members = members  # [(name, value)]
        self.fields = []

    def __repr__(self):
        return f"Enum({self.name})"


class Field:
    """One field of a structure, in encoding order.

    kind is "builtin", "structure" or "enum"; exactly one of builtin,
    structure and enum is set. type_name is the table's spelling of the
    element type (for enums without the "enum:" prefix).
    """

    def __init__(self, owner, position, name, type_name, kind, is_array):
        self.owner = owner
        self.position = position
        self.name = name
        self.type_name = type_name
        self.kind = kind
        self.is_array = is_array
        self.builtin = None
        self.structure = None
        self.enum = None

    @property
    def count_name(self):
        """The member holding an array's element count."""
        return f"NoOf{self.name}"

    def __repr__(self):
        suffix = "[]" if self.is_array else ""
        return f"Field({self.owner.name}.{self.name}: {self.type_name}{suffix})"


class StructType:
    """A structure type: its place in the known-type list, its three ids and
    its fields."""

    def __init__(self, order, name, type_id, binary_id, xml_id):
        self.order = order
        self.name = name
        self.type_id = type_id
        self.binary_id = binary_id
        self.xml_id = xml_id
        self.fields = []
        self.family = None
        self.service = None

    @property
    def ids(self):
        return (self.type_id, self.binary_id, self.xml_id)

    @property
    def is_request(self):
        return self.name.endswith("Request") and self._first_field_is("RequestHeader")

    @property
    def is_response(self):
        return self._first_field_is("ResponseHeader")

    def _first_field_is(self, header):
        first = self.fields[0]
        return first.name == header and first.structure is not None and first.structure.name == header

    @property
    def embedded(self):
        """Structures held by value (not through an array pointer)."""
        return [f.structure for f in self.fields if f.kind == "structure" and not f.is_array]

    def field(self, name):
        for f in self.fields:
            if f.name == name:
                return f
        raise KeyError(f"{self.name} has no field {name}")

    def __repr__(self):
        return f"StructType({self.name})"


class Family:
    """A group of types that stands together in the known-type list."""

    def __init__(self, key, title):
        self.key = key
        self.title = title
        self.types = []

    def __repr__(self):
        return f"Family({self.key})"


class Service:
    """A service: a request type and the response type that answers it."""

    def __init__(self, name, request, response):
        self.name = name
        self.request = request
        self.response = response

    def __repr__(self):
        return f"Service({self.name})"


class TypeTable:
    def __init__(self, types, enums, families, services):
        self.types = types
        self.enums = enums
        self.families = families
        self.services = services
        self.builtins = BUILTINS
        self._types = {t.name: t for t in types}
        self._enums = {e.name: e for e in enums}

    def type(self, name):
        return self._types[name]

    def enum(self, name):
        return self._enums[name]

    @property
    def service_fault(self):
        return self._types["ServiceFault"]

    def record_order(self, types=None):
        """The types so that each comes after every structure it embeds by
        value, otherwise in known-type order: the order C needs for the
        record definitions."""
        done = set()
        ordered = []

        def visit(t):
            if t.name in done:
                return
            done.add(t.name)
            for inner in t.embedded:
                visit(inner)
            ordered.append(t)

        for t in types if types is not None else self.types:
            visit(t)
        return ordered


def _read_tsv(path, columns):
    with open(path, newline="", encoding="ascii") as f:
        reader = csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE)
        header = next(reader, None)
        if header != columns:
            raise TableError(f"{path}:1: expected the columns {columns}, found {header}")
        rows = []
        for number, row in enumerate(reader, start=2):
            if not row:
                continue
            if len(row) != len(columns):
                raise TableError(f"{path}:{number}: {len(row)} columns, expected {len(columns)}")
            rows.append((number, dict(zip(columns, row))))
        return rows


def _number(path, line, text, what):
    try:
        value = int(text, 10)
    except ValueError:
        raise TableError(f"{path}:{line}: {what} {text!r} is not a decimal number") from None
    return value


def _read_enums(path):
    enums = []
    names = set()
    for line, row in _read_tsv(path, ["name", "members"]):
        members = []
        for entry in row["members"].split(";"):
            name, sep, value = entry.partition("=")
            if not sep or not name:
                raise TableError(f"{path}:{line}: member {entry!r} is not Name=value")
            if name in (m for m, _ in members):
                raise TableError(f"{path}:{line}: {row['name']} lists {name} twice")
            value = _number(path, line, value, "value")
            if not -2**31 <= value < 2**31:
                raise TableError(f"{path}:{line}: {row['name']}.{name} does not fit an Int32")
            members.append((name, value))
        if row["name"] in names:
            raise TableError(f"{path}:{line}: enumeration {row['name']} appears twice")
        names.add(row["name"])
        enums.append(Enum(len(enums) + 1, row["name"], members))
    return enums


def _read_types(path, enums_by_name):
    rows = _read_tsv(path, ["order", "name", "type_id", "binary_id", "xml_id", "fields"])
    types = []
    lines = {}
    for line, row in rows:
        order = _number(path, line, row["order"], "order")
        if order != len(types) + 1:
            raise TableError(f"{path}:{line}: order {order} out of sequence")
        name = row["name"]
        if name in lines:
            raise TableError(f"{path}:{line}: type {name} appears twice (first on line {lines[name]})")
        if name in enums_by_name or name in BUILTIN_BY_NAME:
            raise TableError(f"{path}:{line}: type {name} shares its name with an enumeration or built-in type")
        lines[name] = line
        ids = [_number(path, line, row[c], c) for c in ("type_id", "binary_id", "xml_id")]
        t = StructType(order, name, *ids)
        t.raw_fields = row["fields"]
        types.append(t)

    by_name = {t.name: t for t in types}
    for t in types:
        line = lines[t.name]
        if not t.raw_fields:
            raise TableError(f"{path}:{line}: {t.name} has no fields")
        for position, entry in enumerate(t.raw_fields.split(";")):
            # Enumeration types hold a colon of their own.
            fname, sep, ftype = entry.partition(":")
            if not sep or not fname or not ftype:
                raise TableError(f"{path}:{line}: field {entry!r} of {t.name} is not Name:Type")
            if not fname.isidentifier() or fname.startswith("NoOf"):
                raise TableError(f"{path}:{line}: field name {fname!r} of {t.name} cannot name a record member")
            if any(f.name == fname for f in t.fields):
                raise TableError(f"{path}:{line}: {t.name} has two fields named {fname}")
            is_array = ftype.endswith("[]")
            if is_array:
                ftype = ftype[:-2]
            if ftype.startswith("enum:"):
                ename = ftype[len("enum:"):]
                if ename not in enums_by_name:
                    raise TableError(f"{path}:{line}: {t.name}.{fname} names the unknown enumeration {ename}")
                field = Field(t, position, fname, ename, "enum", is_array)
                field.enum = enums_by_name[ename]
                field.enum.fields.append(field)
            elif ftype in BUILTIN_BY_NAME:
                field = Field(t, position, fname, ftype, "builtin", is_array)
                field.builtin = BUILTIN_BY_NAME[ftype]
            elif ftype in by_name:
                field = Field(t, position, fname, ftype, "structure", is_array)
                field.structure = by_name[ftype]
            else:
                raise TableError(f"{path}:{line}: {t.name}.{fname} has the unknown type {ftype}")
            t.fields.append(field)
        del t.raw_fields

    seen = {}
    for t in types:
        for value in t.ids:
            if value <= 0 or value > 0xFFFFFFFF:
                raise TableError(f"{path}:{lines[t.name]}: {t.name} has the id {value}, not a non-zero UInt32")
            if value in seen:
                raise TableError(f"{path}:{lines[t.name]}: id {value} of {t.name} is already {seen[value]}'s")
            seen[value] = t.name
    _check_no_embedding_cycle(path, types, lines)
    return types


def _check_no_embedding_cycle(path, types, lines):
    state = {}

    def visit(t, trail):
        if state.get(t.name) == "done":
            return
        if state.get(t.name) == "active":
            chain = " -> ".join(x.name for x in trail + [t])
            raise TableError(f"{path}:{lines[t.name]}: {t.name} contains itself by value ({chain})")
        state[t.name] = "active"
        for inner in t.embedded:
            visit(inner, trail + [t])
        state[t.name] = "done"

    for t in types:
        visit(t, [])


def _read_families(path, types):
    by_name = {t.name: t for t in types}
    families = []
    expected = 0
    for line, row in _read_tsv(path, ["family", "first", "last", "title"]):
        for column in ("first", "last"):
            if row[column] not in by_name:
                raise TableError(f"{path}:{line}: unknown type {row[column]}")
        first, last = by_name[row["first"]].order - 1, by_name[row["last"]].order - 1
        if first != expected or last < first:
            raise TableError(f"{path}:{line}: family {row['family']} does not continue the known-type list "
                             f"at entry {expected + 1}")
        if any(f.key == row["family"] for f in families):
            raise TableError(f"{path}:{line}: family {row['family']} appears twice")
        family = Family(row["family"], row["title"])
        for t in types[first:last + 1]:
            t.family = family
            family.types.append(t)
        families.append(family)
        expected = last + 1
    if expected != len(types):
        raise TableError(f"{path}: the families end at entry {expected}, the list has {len(types)}")
    return families


def _find_services(types):
    by_name = {t.name: t for t in types}
    services = []
    for t in types:
        if not t.is_request:
            continue
        name = t.name[:-len("Request")]
        response = by_name.get(name + "Response")
        if response is None or not response.is_response:
            raise TableError(f"types.tsv: request {t.name} has no response {name}Response")
        service = Service(name, t, response)
        t.service = response.service = service
        services.append(service)
    return services


def load(data_dir=DATA_DIR):
    """Reads and checks the tables; raises TableError on the first fault."""
    enums = _read_enums(os.path.join(data_dir, "enums.tsv"))
    types = _read_types(os.path.join(data_dir, "types.tsv"), {e.name: e for e in enums})
    families = _read_families(os.path.join(data_dir, "families.tsv"), types)
    services = _find_services(types)
    return TypeTable(types, enums, families, services)


if __name__ == "__main__":
    table = load()
    print(f"{len(table.types)} types, {len(table.enums)} enumerations, {len(table.services)} services")
    for family in table.families:
        print(f"  {family.key}: {len(family.types)} ({family.title})")
