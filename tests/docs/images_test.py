#!/usr/bin/env python3
"""Every picture that README.md or a page of docs/ shows is one that scripts/screenshots.sh
makes from the built programs, so that no picture is drawn by hand or left from an older
window; and it is there.

usage: images_test.py SOURCE_DIR
"""

import os
import re
import subprocess
import sys

# ![alt](path "title") and <img src="path">
MARKDOWN_IMAGE = re.compile(r"!\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
HTML_IMAGE = re.compile(r"<img\b[^>]*\bsrc\s*=\s*[\"']([^\"']+)[\"']", re.IGNORECASE)


def pages(root):
    yield os.path.join(root, "README.md")
    for folder, _, files in os.walk(os.path.join(root, "docs")):
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def images(page, root):
    """(line number, picture relative to the root) of each local picture the page shows."""
    with open(page, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            for match in list(MARKDOWN_IMAGE.finditer(line)) + list(HTML_IMAGE.finditer(line)):
                target = match.group(1).split("#")[0]
                if re.match(r"[a-z]+:", target):
                    continue  # a web address
                path = os.path.normpath(os.path.join(os.path.dirname(page), target))
                yield number, os.path.relpath(path, root)


def main():
    root = os.path.abspath(sys.argv[1])
    listed = subprocess.run(["bash", os.path.join(root, "scripts", "screenshots.sh"), "--list"],
                            capture_output=True, text=True, check=True, timeout=60,
                            stdin=subprocess.DEVNULL)
    made = set(listed.stdout.split())
    faults, shown = [], 0
    for page in pages(root):
        for number, picture in images(page, root):
            shown += 1
            where = f"{os.path.relpath(page, root)}:{number}: {picture}"
            if picture not in made:
                faults.append(f"{where} is not made by scripts/screenshots.sh")
            elif not os.path.isfile(os.path.join(root, picture)):
                faults.append(f"{where} is missing: run scripts/screenshots.sh")
    for fault in faults:
        print(fault)
    print(f"{shown - len(faults)} passed, {len(faults)} failed")
    return 1 if faults or shown == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
