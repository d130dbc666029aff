#!/usr/bin/env python3
"""readme_test.py README BUILD EXAMPLES: runs every command the README shows
with its output (an indented line beginning "$ ") in a new folder that holds
a copy of the examples and the build as build/release, with the build's
trevok first on PATH, and compares what the command prints on standard
output with the lines shown under it.  A line "..." stands for any number
of lines."""
import os
import shutil
import subprocess
import sys
import tempfile


def blocks(text):
    """The README's indented blocks, each a list of lines without the indent."""
    lines = text.split("\n")
    found, current, i = [], None, 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("    "):
            current = current if current is not None else []
            current.append(line[4:])
        elif line == "" and current is not None:
            rest = next((l for l in lines[i + 1:] if l != ""), "")
            if rest.startswith("    "):
                current.append("")
            else:
                found.append(current)
                current = None
        elif current is not None:
            found.append(current)
            current = None
        i += 1
    if current is not None:
        found.append(current)
    return found


def examples(text):
    """(command, expected lines) for each "$ " line of the blocks: the lines
    under a command up to the next command or the block's end."""
    result = []
    for block in blocks(text):
        command = None
        for line in block:
            if line.startswith("$ "):
                command = (line[2:], [])
                result.append(command)
            elif command is not None:
                command[1].append(line)
    return result


def matches(expected, actual):
    """Whether the actual lines are the expected ones, "..." matching any run."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and actual[0] == expected[0] and matches(expected[1:], actual[1:])


def main():
    readme, build, example_dir = sys.argv[1:4]
    text = open(readme, encoding="utf-8").read()
    cases = examples(text)
    if not cases:
        print("the README shows no command")
        return 1
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        shutil.copytree(example_dir, os.path.join(work, "examples"))
        os.makedirs(os.path.join(work, "build"))
        os.symlink(os.path.abspath(build), os.path.join(work, "build", "release"))
        env = dict(os.environ, PATH=os.path.abspath(build) + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C")
        for command, expected in cases:
            while expected and expected[-1] == "":
                expected.pop()
            run = subprocess.run(["sh", "-c", command], cwd=work, env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, check=False)
            actual = run.stdout.decode("utf-8", "replace").split("\n")
            if actual and actual[-1] == "":
                actual.pop()
            if not matches(expected, actual):
                failed += 1
                print(f"$ {command}\n--- the README shows\n" + "\n".join(expected) + "\n--- it prints\n" +
                      "\n".join(actual) + "\n")
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
