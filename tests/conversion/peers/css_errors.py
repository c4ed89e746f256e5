#!/usr/bin/python3
"""Prints every parse error tinycss2 finds in a style sheet (the file named first),
one per line, down through rule preludes, blocks and declarations; nothing for a
clean sheet."""
import sys

import tinycss2


def walk(nodes, where):
    for node in nodes or []:
        kind = getattr(node, "type", None)
        if kind == "error":
            print(f"{where}: {node.message}")
        elif kind in ("qualified-rule", "at-rule"):
            walk(node.prelude, where)
            if node.content is not None:
                # An at-rule's block (@supports) holds rules, a style rule's declarations.
                if kind == "at-rule":
                    inner = tinycss2.parse_rule_list(node.content, skip_whitespace=True, skip_comments=True)
                else:
                    inner = tinycss2.parse_declaration_list(node.content, skip_whitespace=True, skip_comments=True)
                walk(inner, f"{where} > {tinycss2.serialize(node.prelude).strip()}")
        elif kind == "declaration":
            walk(node.value, f"{where} {node.name}")
        elif kind in ("() block", "[] block", "{} block", "function"):
            walk(node.arguments if kind == "function" else node.content, where)


with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
walk(tinycss2.parse_stylesheet(text, skip_whitespace=True, skip_comments=True), "sheet")
