#!/usr/bin/env python3
"""Smoke test of vqwrap's asn1_tokenize op: a small module's tokens with lines and columns,
the syntax classes of one line, and texts that end inside a string or a comment.

usage: smoke_tokenizer.py <vqwrap> <vectors dir>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_test import Cases, expect_error_prefix, run  # noqa: E402


def tokens_are(expected):
    return lambda r: [t[:2] for t in r.get("tokens", [])] == expected


def main():
    wrapper = sys.argv[1]
    c = Cases()
    c.add("ops lists asn1_tokenize", {"op": "ops"}, lambda r: "asn1_tokenize" in r.get("ops", []))

    def tok(text):
        return {"op": "asn1_tokenize", "text": text}

    c.add("module", tok("M DEFINITIONS ::= BEGIN\n  T ::= [0] EXPLICIT SEQUENCE { a INTEGER, ... }\nEND"),
          tokens_are([["tkClassReference", "M"], ["tkDefinitions", "DEFINITIONS"], ["tkAssignment", "::="],
                      ["tkBegin", "BEGIN"], ["tkClassReference", "T"], ["tkAssignment", "::="], ["tkBeginTag", "["],
                      ["tkName", "0"], ["tkEndTag", "]"], ["tkExplicit", "EXPLICIT"],
                      ["tkUniversalTypeName", "SEQUENCE"], ["tkBeginDecl", "{"], ["tkValueReference", "a"],
                      ["tkUniversalTypeName", "INTEGER"], ["tkComma", ","], ["tkExtensionMarker", "..."],
                      ["tkEndDecl", "}"], ["tkEnd", "END"]]))
    # Lines count from 0 in the caller's buffer; columns from 0 on the first line, from 1 after.
    c.add("lines and columns", tok("a\n b"),
          lambda r: r.get("tokens") == [["tkValueReference", "a", 0, 0], ["tkValueReference", "b", 1, 2]])
    c.add("syntax classes", tok("a ::= BIT  STRING -- c\n"),
          lambda r: r.get("syntax") == "0300040404000202020202020202020202000101010100")
    c.add("strings", tok("'A5'h \"x\"\"y\" 'unterminated"),
          tokens_are([["tkName", "A5"], ["tkName", 'x""y'], ["tkName", "unterminated"]]))
    c.add("comment to the end", tok("x -- no end"), tokens_are([["tkValueReference", "x"]]))
    c.add("two words over a line break", tok("OCTET\n STRING"), tokens_are([["tkUniversalTypeName", "OCTET\n STRING"]]))
    c.add("empty", tok(""), lambda r: r.get("tokens") == [] and r.get("syntax") == "")
    c.add("missing text", {"op": "asn1_tokenize"}, expect_error_prefix("bad request: "))
    return run(wrapper, c)


if __name__ == "__main__":
    sys.exit(main())
