#!/usr/bin/env python3
"""Names a server in a server project's settings.

  point_project.py <project.zel.xml> <url>

Sets "/Server Test/Server URL" in the project file: the value is the first
data attribute after the setting's name in the settings file. Used on copies
of an installed project, so that it tests the peer.
"""
import re
import sys
from xml.sax.saxutils import quoteattr


def set_setting(path, key, value):
    """Sets the setting at key ("/Server Test/Server URL"): each name of the
    key is looked up after the one before it."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    position = 0
    for name in key.strip("/").split("/"):
        position = text.index("data=" + quoteattr(name), position) + len("data=" + quoteattr(name))
    found = re.compile(r'data=(?:"[^"]*"|\'[^\']*\')').search(text, position)
    text = text[:found.start()] + "data=" + quoteattr(value) + text[found.end():]
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def point(path, url):
    set_setting(path, "/Server Test/Server URL", url)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    point(sys.argv[1], sys.argv[2])
