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


def point(path, url):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    folder = text.index('data="Server Test"')
    name = text.index('data="Server URL"', folder)
    value = re.compile(r'data=(?:"[^"]*"|\'[^\']*\')').search(text, name + len('data="Server URL"'))
    text = text[:value.start()] + "data=" + quoteattr(url) + text[value.end():]
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    point(sys.argv[1], sys.argv[2])
