#!/usr/bin/env python3
"""The shipped projects' scripts send no request whose header they built by
hand: every service request gets its header from the library's
fillRequestHeader (the time, a request handle, the configured timeout hint and
the session's token), the only place that calls the session's
buildRequestHeader. A header without its time is refused by strict servers.

  request_headers_test.py <source dir>
"""
import os
import re
import sys
import unittest

HELPER = "fillRequestHeader"
SOURCE_DIR = None


def service_requests():
    """The request types that carry a request header, from the type table."""
    sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "gen"))
    import typetable
    return {t.name for t in typetable.load().types
            if t.fields and t.fields[0].name == "RequestHeader" and t.name.endswith("Request")}


def without_comments(text):
    # Keeps line breaks, so that findings name the right line.
    text = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def header_faults(text, requests):
    """What one script does wrong with request headers, as texts."""
    code = without_comments(text)
    faults = []
    constructions = []
    for m in re.finditer(r"\bnew\s+Ua(\w+)\s*\(", code):
        if m.group(1) not in requests:
            continue
        target = re.search(r"([A-Za-z_$][\w$]*)\s*=\s*$", code[:m.start()])
        if not target:
            faults.append(f"line {line_of(code, m.start())}: a Ua{m.group(1)} that is not kept in a variable "
                          f"cannot have its header filled by {HELPER}")
            continue
        constructions.append((target.group(1), m))
    for i, (name, m) in enumerate(constructions):
        # The variable's part of the script ends where it is given a new request.
        end = next((later.start() for other, later in constructions[i + 1:] if other == name), len(code))
        fill = re.compile(HELPER + r"\(\s*" + re.escape(name) + r"\.RequestHeader\s*,")
        if not fill.search(code, m.end(), end):
            faults.append(f"line {line_of(code, m.start())}: the Ua{m.group(1)} in \"{name}\" is sent "
                          f"without {HELPER}")
    for m in re.finditer(r"RequestHeader\s*(?:\.\s*\w+\s*)?=(?!=)", code):
        faults.append(f"line {line_of(code, m.start())}: a request header is written by hand")
    defines_helper = re.search(r"\bfunction\s+" + HELPER + r"\s*\(", code) is not None
    for m in re.finditer(r"\bbuildRequestHeader\s*\(", code):
        if not defines_helper:
            faults.append(f"line {line_of(code, m.start())}: buildRequestHeader is called outside {HELPER}")
    return faults


def shipped_scripts():
    resources = os.path.join(SOURCE_DIR, "resources")
    for kind in ("ServerProjects", "ClientProjects"):
        for root, _dirs, files in os.walk(os.path.join(resources, kind)):
            for name in sorted(files):
                if name.endswith(".js"):
                    yield os.path.join(root, name)


def project_of(path):
    rel = os.path.relpath(path, os.path.join(SOURCE_DIR, "resources")).split(os.sep)
    return os.path.join(rel[0], rel[1])


class RequestHeaders(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.requests = service_requests()

    def test_the_type_table_names_the_service_requests(self):
        self.assertIn("GetEndpointsRequest", self.requests)
        self.assertIn("ReadRequest", self.requests)
        self.assertNotIn("MonitoredItemCreateRequest", self.requests)

    def test_every_request_of_the_shipped_scripts_gets_its_header_from_the_helper(self):
        scripts = list(shipped_scripts())
        self.assertTrue(scripts)
        for path in scripts:
            with self.subTest(script=os.path.relpath(path, SOURCE_DIR)):
                with open(path, encoding="utf-8") as f:
                    self.assertEqual(header_faults(f.read(), self.requests), [])

    def test_a_project_that_sends_requests_defines_the_helper_once_in_its_library(self):
        senders, helpers = set(), {}
        pattern = re.compile(r"\bnew\s+Ua(\w+)\s*\(")
        for path in shipped_scripts():
            with open(path, encoding="utf-8") as f:
                code = without_comments(f.read())
            project = project_of(path)
            if any(m.group(1) in self.requests for m in pattern.finditer(code)):
                senders.add(project)
            if re.search(r"\bfunction\s+" + HELPER + r"\s*\(", code):
                helpers.setdefault(project, []).append(os.path.relpath(path, SOURCE_DIR))
        self.assertIn(os.path.join("ServerProjects", "default"), senders)
        for project in senders:
            with self.subTest(project=project):
                self.assertEqual(len(helpers.get(project, [])), 1, helpers.get(project))
                self.assertIn(os.sep + "library" + os.sep, helpers[project][0])

    def test_the_check_finds_headers_built_by_hand(self):
        cases = [
            ("a header without time, filled field by field",
             "var request = new UaGetEndpointsRequest();\n"
             "request.RequestHeader.TimeoutHint = timeoutHint();\n"
             "discovery.getEndpoints(request, response);\n",
             ["line 1: the UaGetEndpointsRequest in \"request\" is sent without fillRequestHeader",
              "line 2: a request header is written by hand"]),
            ("the session's builder called directly",
             "var read = new UaReadRequest();\nsession.buildRequestHeader(read.RequestHeader);\n",
             ["line 1: the UaReadRequest in \"read\" is sent without fillRequestHeader",
              "line 2: buildRequestHeader is called outside fillRequestHeader"]),
            ("a request handed over without a variable",
             "session.read(new UaReadRequest(), response);\n",
             ["line 1: a UaReadRequest that is not kept in a variable cannot have its header filled "
              "by fillRequestHeader"]),
            ("a second request in the same variable, left unfilled",
             "var request = new UaReadRequest();\nfillRequestHeader(request.RequestHeader, session);\n"
             "request = new UaWriteRequest();\nsession.write(request, response);\n",
             ["line 3: the UaWriteRequest in \"request\" is sent without fillRequestHeader"]),
            ("a whole header replaced",
             "var request = new UaReadRequest();\nfillRequestHeader(request.RequestHeader, session);\n"
             "request.RequestHeader = new UaRequestHeader();\n",
             ["line 3: a request header is written by hand"]),
            ("filled through the helper, comments and structures aside",
             "// var old = new UaReadRequest();\n"
             "var request = new UaCreateMonitoredItemsRequest();\n"
             "fillRequestHeader(request.RequestHeader, session);\n"
             "var item = new UaMonitoredItemCreateRequest();\n"
             "if (request.RequestHeader.TimeoutHint == 0) {}\n",
             []),
        ]
        for name, script, expected in cases:
            with self.subTest(case=name):
                self.assertEqual(header_faults(script, self.requests), expected)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SOURCE_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
