#!/usr/bin/env python3
"""Follows every relative link in README.md and docs/*.md: each must lead to a file that is there
and, where it names a heading (#...), to a heading of that file, by the anchor GitHub makes of it.
Prints one line per broken link and exits 1 if there is any."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.S | re.M)


def anchor(heading):
    """GitHub's anchor of a heading: lower case, punctuation dropped, blanks made hyphens."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = FENCE.sub("", f.read())
    return {anchor(m.group(1)) for m in re.finditer(r"^#+\s+(.*)$", text, re.M)}


def documents():
    yield os.path.join(ROOT, "README.md")
    docs = os.path.join(ROOT, "docs")
    for name in sorted(os.listdir(docs)):
        if name.endswith(".md"):
            yield os.path.join(docs, name)


def main():
    broken = []
    checked = 0
    for document in documents():
        with open(document, encoding="utf-8") as f:
            text = FENCE.sub("", f.read())
        for target in LINK.findall(text):
            if re.match(r"^[a-z]+:", target):
                continue  # another site's: not ours to check
            checked += 1
            path, _, heading = target.partition("#")
            where = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
            name = os.path.relpath(document, ROOT)
            if not os.path.exists(where):
                broken.append(f"{name}: {target}: no such file")
            elif heading and (not where.endswith(".md") or heading not in anchors(where)):
                broken.append(f"{name}: {target}: no such heading")
    for line in broken:
        print(line)
    print(f"{checked} links checked, {len(broken)} broken")
    return 1 if broken or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
