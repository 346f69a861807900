"""Checks of the type-table model that every generator starts from: the real
tables load into the model the generators rely on, and a table that
contradicts itself stops the build with a message naming its line."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

GEN_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "gen")
sys.path.insert(0, GEN_DIR)

import typetable  # noqa: E402


class RealTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.table = typetable.load()

    def test_field_kinds_resolve(self):
        t = self.table.type("ReadRequest")
        self.assertEqual([(f.name, f.kind, f.is_array) for f in t.fields],
                         [("RequestHeader", "structure", False), ("MaxAge", "builtin", False),
                          ("TimestampsToReturn", "enum", False), ("NodesToRead", "structure", True)])
        self.assertIs(t.field("NodesToRead").structure, self.table.type("ReadValueId"))
        self.assertIs(t.field("TimestampsToReturn").enum, self.table.enum("TimestampsToReturn"))
        # An enumeration array: the type splits at the first colon only.
        values = self.table.type("ArrayTestType").field("EnumeratedValues")
        self.assertEqual((values.kind, values.is_array, values.enum.name), ("enum", True, "EnumeratedTestType"))

    def test_records_follow_what_they_embed(self):
        order = self.table.record_order()
        self.assertEqual(len(order), len(self.table.types))
        position = {t.name: i for i, t in enumerate(order)}
        for t in order:
            for inner in t.embedded:
                self.assertLess(position[inner.name], position[t.name], f"{inner.name} in {t.name}")

    def test_services_pair_requests_with_responses(self):
        services = {s.name: s for s in self.table.services}
        self.assertEqual(len(services), 39)
        self.assertEqual((services["Read"].request.name, services["Read"].response.name),
                         ("ReadRequest", "ReadResponse"))
        self.assertIsNone(self.table.service_fault.service)
        self.assertTrue(self.table.service_fault.is_response)

    def test_families_cover_the_list_in_order(self):
        flat = [t for f in self.table.families for t in f.types]
        self.assertEqual(flat, self.table.types)

    def test_unused_enumerations_are_the_eight_without_fields(self):
        self.assertEqual([e.name for e in self.table.enums if not e.fields],
                         ["IdType", "NodeAttributesMask", "AttributeWriteMask", "BrowseResultMask",
                          "DeadbandType", "RedundancySupport", "ModelChangeStructureVerbMask",
                          "ExceptionDeviationFormat"])


class BrokenTables(unittest.TestCase):
    """Each case changes one line of a copy of the real tables; the load must
    fail and say why."""

    CASES = [
        # (file, text to replace, replacement, words the message holds)
        ("types.tsv", "\t629\t631\t630\t", "\t629\t631\t626\t", ["id 626", "ReadValueId"]),
        ("types.tsv", "\t629\t631\t630\t", "\t629\t0\t630\t", ["id 0"]),
        ("types.tsv", "MaxAge:Double", "MaxAge:Real", ["unknown type Real"]),
        ("types.tsv", "enum:TimestampsToReturn;NodesToRead", "enum:Timestamps;NodesToRead", ["unknown enumeration"]),
        ("types.tsv", "MaxAge:Double", "RequestHeader:Double", ["two fields named RequestHeader"]),
        ("types.tsv", "MaxAge:Double", "MaxAge", ["not Name:Type"]),
        ("types.tsv", "Field1:ScalarTestType", "Field1:CompositeTestType", ["contains itself"]),
        ("types.tsv", "\n110\tReadValueId\t", "\n111\tReadValueId\t", ["out of sequence"]),
        ("enums.tsv", "Source=0;Server=1", "Source=0;Source=1", ["lists Source twice"]),
        ("families.tsv", "attribute\tReadValueId", "attribute\tReadRequest", ["does not continue"]),
        ("types.tsv", "\tRegisterNodesResponse\t", "\tRegisterNodesAnswer\t", ["RegisterNodesRequest has no response"]),
    ]

    def load_changed(self, name, old, new):
        """Loads a copy of the real tables with one change made."""
        data = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, data)
        for table in ("types.tsv", "enums.tsv", "families.tsv"):
            shutil.copy(os.path.join(typetable.DATA_DIR, table), data)
        path = os.path.join(data, name)
        with open(path, encoding="ascii") as f:
            text = f.read()
        self.assertTrue(old in text, f"{old!r} is not in {name}")
        with open(path, "w", encoding="ascii") as f:
            f.write(text.replace(old, new, 1))
        return typetable.load(data)

    def test_faults_are_reported(self):
        for name, old, new, words in self.CASES:
            with self.subTest(change=f"{name}: {old!r} -> {new!r}"):
                with self.assertRaises(typetable.TableError) as caught:
                    self.load_changed(name, old, new)
                for word in words + [name]:
                    self.assertIn(word, str(caught.exception))


class Generator(unittest.TestCase):
    def test_writes_exactly_the_files_it_lists(self):
        script = os.path.join(GEN_DIR, "gen_types.py")
        listed = subprocess.run([sys.executable, script, "--list-outputs"], check=True,
                                capture_output=True, text=True).stdout.split()
        out = tempfile.mkdtemp()
        try:
            subprocess.run([sys.executable, script, "--out", out], check=True)
            self.assertEqual(sorted(os.listdir(out)), sorted(listed))
        finally:
            shutil.rmtree(out)

    def test_stops_on_a_broken_table(self):
        data = tempfile.mkdtemp()
        try:
            for name in ("types.tsv", "enums.tsv", "families.tsv"):
                shutil.copy(os.path.join(typetable.DATA_DIR, name), data)
            with open(os.path.join(data, "families.tsv"), "a", encoding="ascii") as f:
                f.write("extra\tNode\tNode\tAgain\n")
            result = subprocess.run([sys.executable, os.path.join(GEN_DIR, "gen_types.py"), "--data", data,
                                     "--list-outputs"], capture_output=True, text=True)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("families.tsv", result.stderr)
        finally:
            shutil.rmtree(data)


if __name__ == "__main__":
    unittest.main()
