#!/usr/bin/env python3
"""Checks that what the README tells a user holds for the program built beside it."""
import argparse
import os
import re
import subprocess
import sys
import tempfile


def readme_options(text):
    """The option pairs of the README's command-line table, as "-s/--settings"."""
    rows = re.findall(r"^\| `(-\w)`, `(--[\w-]+)(?: \w+)?` \|", text, re.M)
    return {f"{short}/{long}" for short, long in rows}


def usage_options(text):
    return {f"{short}/{long}" for short, long in re.findall(r"^\s+(-\w), (--[\w-]+)", text, re.M)}


def check_options(readme, kelvo):
    failures = []
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, XDG_CONFIG_HOME=home, HOME=home)
        run = subprocess.run([kelvo, "--no-such-option"], env=env, capture_output=True, text=True, timeout=60)
    if run.returncode != 255:
        failures.append(f"an unknown option exits {run.returncode}, the README says -1 (255)")
    program = usage_options(run.stderr)
    documented = readme_options(readme)
    if not program:
        failures.append("kelvo printed no option list for an unknown option:\n" + run.stderr)
    if program != documented:
        failures.append(f"options of kelvo {sorted(program)} differ from the README's {sorted(documented)}")
    synopsis = re.search(r"^    kelvo (.*)$", readme, re.M)
    if not synopsis:
        failures.append("the README has no synopsis line")
    else:
        for short in re.findall(r"\[(-\w)\b", synopsis.group(1)):
            if not any(option.startswith(short + "/") for option in program):
                failures.append(f"the synopsis names {short}, which kelvo does not take")
    return failures


def check_example(readme, pattern, root, what):
    """The README's example whose file the pattern names (group 1, below root) is that file (group 2)."""
    match = re.search(pattern, readme, re.S)
    if not match:
        return [f"the README has no {what} naming its file"]
    path = os.path.join(root, match.group(1))
    try:
        shipped = open(path, encoding="utf-8").read()
    except OSError as error:
        return [f"the README's {what} names {path}: {error}"]
    if shipped.strip() != match.group(2).strip():
        return [f"the README's {what} differs from {path}"]
    return []


def check_hook_example(readme, projects):
    """The hook example is the shipped script a proxy test runs."""
    return check_example(readme, r"\(`(maintree/[^`]+\.js)`\)\s*answers.*?```javascript\n(.*?)```",
                         os.path.join(projects, "ClientProjects", "default"), "hook example")


def check_endpoint_hook(readme, repository):
    """The GetEndpoints hook is the test fixture a proxy test runs."""
    return check_example(readme, r"\(`(tests/[^`]+\.js)`\)\s*points.*?```javascript\n(.*?)```",
                         repository, "GetEndpoints hook")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--kelvo", required=True)
    parser.add_argument("--projects", required=True)
    args = parser.parse_args()
    readme = open(args.readme, encoding="utf-8").read()
    failures = (check_options(readme, args.kelvo) + check_hook_example(readme, args.projects)
                + check_endpoint_hook(readme, os.path.dirname(os.path.abspath(args.readme))))
    for failure in failures:
        print("FAIL:", failure)
    print("README matches the program" if not failures else f"{len(failures)} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
