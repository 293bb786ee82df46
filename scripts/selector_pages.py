#!/usr/bin/env python3
"""Writes pages that time the cascade by the shape of a page's rules.

Each page holds one <style> of RULES rules of one shape, then a body of ELEMENTS elements, of
which element k carries the class or attribute value of rule k mod RULES, so that every element
matches one rule and the others have to be passed over. In the shape `classes` each rule and each
element has 40 classes drawn from 1,000, so that every class is shared by many rules; in the shapes
`six_of_forty` (rules of 6 classes of 40 over elements of all 40), `title` and `unnamed` every rule
matches every element. The same pages are made by bench/selector_shapes.hpp for the benchmarks;
this script writes them as files for timing the program itself:

    scripts/selector_pages.py OUT_DIR [RULES ELEMENTS]
    time build/release/quorbel-builder OUT_DIR/dash.html --engine css -q -o /tmp/out.pdb
"""

import os
import sys

# Each shape: its rule for number I and its element for number K, written as format strings.
SHAPES = {
    "dash": ('p[lang|="x{i}"] {{ color: red }}\n', '<p lang="x{k}-a">t</p>\n'),
    "equals_descendant": ('div[title="v{i}"] p {{ color: red }}\n', '<div title="v{k}"><p>t</p></div>\n'),
    "adjacent": ("h2.c{i} + p {{ color: red }}\n", "<h2 class=c{k}>h</h2><p>t</p>\n"),
    "equals": ('p[title="v{i}"] {{ color: red }}\n', '<p title="v{k}">t</p>\n'),
    "equals_any": ('[title="v{i}"] {{ color: red }}\n', '<p title="v{k}">t</p>\n'),
    "child": ("div.c{i} > p {{ color: red }}\n", "<div class=c{k}><p>t</p></div>\n"),
    "descendant": ("div.c{i} p {{ color: red }}\n", "<div class=c{k}><p>t</p></div>\n"),
    "includes": ('p[title~="w{i}"] {{ color: red }}\n', '<p title="u w{k}">t</p>\n'),
    "present": ("p[a{i}] {{ color: red }}\n", "<p a{k}>t</p>\n"),
    "id": ("p#x{i} {{ color: red }}\n", "<p id=x{k}>t</p>\n"),
    "title": ("p[title] {{ color: red }}\n", '<p title="v{k}">t</p>\n'),
    "unnamed": ("* * * * {{ color: red }}\n", "<div><div><p>t</p></div></div>\n"),
}

CLASS_COUNT = 40
CLASS_POOL = 1000
# The shape `six_of_forty`: each rule 6 classes of 40, each element all 40, so that every rule
# matches every element.
RULE_CLASSES = 6
SMALL_POOL = 40


def classes(n):
    """The 40 classes of rule n: from c(37 n) on in steps of 1 + n mod 23, modulo 1,000 (all distinct)."""
    return [f"c{(n * 37 + j * (1 + n % 23)) % CLASS_POOL}" for j in range(CLASS_COUNT)]


def six(n):
    """The 6 classes of rule n of `six_of_forty`: from c(37 n mod 40) on in steps of 1 + n mod 23."""
    return [f"c{(n * 37 + j * (1 + n % 23)) % SMALL_POOL}" for j in range(RULE_CLASSES)]


def forty(k):
    """The classes of element k of `six_of_forty`: all 40, from c(k mod 40) on."""
    return [f"c{(k + j) % SMALL_POOL}" for j in range(SMALL_POOL)]


def page(shape, rules, elements):
    out = ["<html><head><title>t</title><style>\n"]
    if shape == "six_of_forty":
        for i in range(rules):
            out.append("p." + ".".join(six(i)) + " { color: red }\n")
    elif shape == "classes":
        for i in range(rules):
            out.append("p." + ".".join(classes(i)) + " { color: red }\n")
    else:
        rule = SHAPES[shape][0]
        for i in range(rules):
            out.append(rule.format(i=i))
    out.append("</style></head><body>\n")
    if shape == "six_of_forty":
        for k in range(elements):
            out.append('<p class="' + " ".join(forty(k)) + '">t</p>\n')
    elif shape == "classes":
        for k in range(elements):
            out.append('<p class="' + " ".join(classes(k % rules)) + '">t</p>\n')
    else:
        element = SHAPES[shape][1]
        for k in range(elements):
            out.append(element.format(k=k % rules))
    out.append("</body></html>\n")
    return "".join(out)


def main():
    if len(sys.argv) not in (2, 4):
        sys.exit(__doc__)
    folder = sys.argv[1]
    rules, elements = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) == 4 else (20000, 10000)
    os.makedirs(folder, exist_ok=True)
    for shape in list(SHAPES) + ["classes", "six_of_forty"]:
        with open(os.path.join(folder, shape + ".html"), "w", encoding="ascii") as f:
            f.write(page(shape, rules, elements))


if __name__ == "__main__":
    main()
