#!/usr/bin/env python3
"""Smoke test of vqwrap's oid_name op: root arcs, built-in names, brace forms, odd texts.

usage: smoke_oids.py <vqwrap> <vectors dir>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_test import Cases, expect_error_prefix, run  # noqa: E402


def main():
    wrapper = sys.argv[1]
    c = Cases()
    c.add("ops lists oid_name", {"op": "ops"}, lambda r: "oid_name" in r.get("ops", []))

    def name(oid, **kw):
        return {"op": "oid_name", "oid": oid, **kw}

    c.add("root arc", name("1.2"),
          lambda r: r == {"name": "iso(1) member-body(2)", "registered": "iso(1) member-body(2)",
                          "declaration": "iso(1) member-body(2) OBJECT IDENTIFIER ::= {  iso(1)(1) 2 }"})
    c.add("common name", name("2.5.4.3"),
          lambda r: r == {"name": "id-at-commonName", "registered": "{ joint-iso-itu-t(2) 5 4 3 }", "declaration": ""})
    c.add("below pkcs-1", name("1.2.840.113549.1.1.99"), lambda r: r.get("name") == "{ pkcs-1 99 }")
    c.add("character match", name("2.5.29.190"), lambda r: r.get("name") == "{ id-ce-basicConstraints }")
    c.add("unknown", name("1.2.3"), lambda r: r.get("name") == "{ 1 2 3 }")
    c.add("id repeated", name("1.3.6.1.5.5.7.3.9", id=7), lambda r: r.get("name") == "{ id-kp 9 }" and r.get("id") == 7)
    c.add("empty", name(""), lambda r: r == {"name": "", "registered": "", "declaration": ""})
    c.add("not dotted decimal", name("1.-5"), lambda r: r.get("registered") == "" and r.get("declaration") == "")
    c.add("missing oid", {"op": "oid_name"}, expect_error_prefix("bad request: "))
    return run(wrapper, c)


if __name__ == "__main__":
    sys.exit(main())
