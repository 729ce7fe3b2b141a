#!/usr/bin/env python3
"""The test schema of the ASN.1 structure tests, mirrored in pyasn1 (the oracle).

    VqTest DEFINITIONS ::= BEGIN
    Color ::= ENUMERATED { red(0), green(1), blue(2) }
    Inner ::= SEQUENCE {
      flag    BOOLEAN DEFAULT FALSE,
      count   INTEGER,
      color   Color OPTIONAL,
      nothing NULL OPTIONAL }
    Flags ::= SET {
      a [0] IMPLICIT BOOLEAN,
      b [1] IMPLICIT INTEGER OPTIONAL,
      c [2] IMPLICIT NULL OPTIONAL }
    Record ::= SEQUENCE {
      version INTEGER,                        -- within 8 octets
      id      [0] IMPLICIT INTEGER,
      big     [1] EXPLICIT INTEGER,
      inner   Inner,
      list    SEQUENCE SIZE (1..4) OF INTEGER,
      bits    [2] IMPLICIT SET OF BOOLEAN OPTIONAL,
      level   INTEGER (0..255) DEFAULT 1,
      flags   [3] EXPLICIT Flags OPTIONAL,
      nested  SEQUENCE OF Inner OPTIONAL,
      ...,
      [[ 2:
      extra   [4] IMPLICIT INTEGER,
      more    [5] IMPLICIT BOOLEAN OPTIONAL ]] }
    END

pyasn1 knows no extension markers: the version group's components are OPTIONAL here.
The SET's components are all IMPLICIT: pyasn1 orders SET components by their innermost
tag, and the library reads and writes a SET in its definition order.

usage:
  test_schema.py gen SEED COUNT   random Records: one JSON object per line,
                                  {"der": hex, "value": fields}
  test_schema.py reencode         hex DER per line on stdin: decoded as Record and
                                  encoded again, {"der": hex, "value": fields} per line
Integers are given as decimal strings, absent OPTIONAL components as null.
"""
import json
import random
import sys

from pyasn1.codec.der import decoder, encoder
from pyasn1.type import constraint, namedtype, namedval, tag, univ


class Color(univ.Enumerated):
    namedValues = namedval.NamedValues(('red', 0), ('green', 1), ('blue', 2))
    subtypeSpec = univ.Enumerated.subtypeSpec + constraint.SingleValueConstraint(0, 1, 2)


class Inner(univ.Sequence):
    componentType = namedtype.NamedTypes(
        namedtype.DefaultedNamedType('flag', univ.Boolean(False)),
        namedtype.NamedType('count', univ.Integer()),
        namedtype.OptionalNamedType('color', Color()),
        namedtype.OptionalNamedType('nothing', univ.Null()),
    )


def ctx(n, fmt):
    return tag.Tag(tag.tagClassContext, fmt, n)


class Flags(univ.Set):
    componentType = namedtype.NamedTypes(
        namedtype.NamedType('a', univ.Boolean().subtype(implicitTag=ctx(0, tag.tagFormatSimple))),
        namedtype.OptionalNamedType('b', univ.Integer().subtype(implicitTag=ctx(1, tag.tagFormatSimple))),
        namedtype.OptionalNamedType('c', univ.Null().subtype(implicitTag=ctx(2, tag.tagFormatSimple))),
    )


class IntList(univ.SequenceOf):
    componentType = univ.Integer()
    subtypeSpec = constraint.ValueSizeConstraint(1, 4)


class Bits(univ.SetOf):
    componentType = univ.Boolean()
    tagSet = univ.SetOf.tagSet.tagImplicitly(ctx(2, tag.tagFormatConstructed))


class InnerList(univ.SequenceOf):
    componentType = Inner()


class Level(univ.Integer):
    subtypeSpec = univ.Integer.subtypeSpec + constraint.ValueRangeConstraint(0, 255)


class Record(univ.Sequence):
    componentType = namedtype.NamedTypes(
        namedtype.NamedType('version', univ.Integer()),
        namedtype.NamedType('id', univ.Integer().subtype(implicitTag=ctx(0, tag.tagFormatSimple))),
        namedtype.NamedType('big', univ.Integer().subtype(explicitTag=ctx(1, tag.tagFormatConstructed))),
        namedtype.NamedType('inner', Inner()),
        namedtype.NamedType('list', IntList()),
        namedtype.OptionalNamedType('bits', Bits()),
        namedtype.DefaultedNamedType('level', Level(1)),
        namedtype.OptionalNamedType('flags', Flags().subtype(explicitTag=ctx(3, tag.tagFormatConstructed))),
        namedtype.OptionalNamedType('nested', InnerList()),
        namedtype.OptionalNamedType('extra', univ.Integer().subtype(implicitTag=ctx(4, tag.tagFormatSimple))),
        namedtype.OptionalNamedType('more', univ.Boolean().subtype(implicitTag=ctx(5, tag.tagFormatSimple))),
    )


def has(seq, name):
    c = seq.getComponentByName(name)
    return c is not None and c.isValue


def inner_fields(v):
    return {
        'flag': bool(v['flag']),
        'count': str(int(v['count'])),
        'color': int(v['color']) if has(v, 'color') else None,
        'nothing': has(v, 'nothing'),
    }


def record_fields(r):
    f = {
        'version': str(int(r['version'])),
        'id': str(int(r['id'])),
        'big': str(int(r['big'])),
        'inner': inner_fields(r['inner']),
        'list': [str(int(x)) for x in r['list']],
        'bits': [bool(x) for x in r['bits']] if has(r, 'bits') else None,
        'level': int(r['level']),
        'flags': None,
        'nested': [inner_fields(x) for x in r['nested']] if has(r, 'nested') else None,
        'extra': str(int(r['extra'])) if has(r, 'extra') else None,
        'more': bool(r['more']) if has(r, 'more') else None,
    }
    if has(r, 'flags'):
        fl = r['flags']
        f['flags'] = {
            'a': bool(fl['a']),
            'b': str(int(fl['b'])) if has(fl, 'b') else None,
            'c': has(fl, 'c'),
        }
    return f


def rnd_int(rnd, max_octets):
    octets = rnd.randint(0, max_octets)
    n = rnd.getrandbits(8 * octets) if octets else 0
    if octets and rnd.random() < 0.5:
        n >>= rnd.randint(0, 8 * octets - 1)
    return -n if rnd.random() < 0.5 else n


def rnd_small(rnd):
    return rnd.randint(-2**63, 2**63 - 1) if rnd.random() < 0.3 else rnd_int(rnd, 7)


def rnd_inner(rnd):
    v = Inner()
    if rnd.random() < 0.5:
        v['flag'] = rnd.random() < 0.5
    v['count'] = rnd_int(rnd, 40)
    if rnd.random() < 0.5:
        v['color'] = rnd.randint(0, 2)
    if rnd.random() < 0.5:
        v['nothing'] = ''
    return v


def rnd_record(rnd):
    r = Record()
    r['version'] = rnd_small(rnd)
    r['id'] = rnd_int(rnd, 80)
    r['big'] = rnd_int(rnd, 80)
    r['inner'] = rnd_inner(rnd)
    lst = r['list']
    for i in range(rnd.randint(1, 4)):
        lst[i] = rnd_small(rnd)
    if rnd.random() < 0.5:
        bits = r['bits']
        # DER sorts SET OF elements: FALSE (01 01 00) before TRUE (01 01 FF).
        for i, b in enumerate(sorted(rnd.random() < 0.5 for _ in range(rnd.randint(0, 3)))):
            bits[i] = b
    if rnd.random() < 0.7:
        r['level'] = rnd.randint(0, 255)
    if rnd.random() < 0.5:
        fl = r['flags']
        fl['a'] = rnd.random() < 0.5
        if rnd.random() < 0.5:
            fl['b'] = rnd_int(rnd, 12)
        if rnd.random() < 0.5:
            fl['c'] = ''
    if rnd.random() < 0.4:
        nested = r['nested']
        for i in range(rnd.randint(0, 3)):
            nested[i] = rnd_inner(rnd)
    if rnd.random() < 0.4:
        r['extra'] = rnd_int(rnd, 16)
        if rnd.random() < 0.5:
            r['more'] = rnd.random() < 0.5
    return r


def emit(der, r):
    sys.stdout.write(json.dumps({'der': der.hex(), 'value': record_fields(r)}) + '\n')


def main():
    if sys.argv[1] == 'gen':
        rnd = random.Random(int(sys.argv[2]))
        for _ in range(int(sys.argv[3])):
            r = rnd_record(rnd)
            emit(encoder.encode(r), r)
    elif sys.argv[1] == 'reencode':
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            r, rest = decoder.decode(bytes.fromhex(line), asn1Spec=Record())
            if rest:
                raise SystemExit('trailing octets after the Record')
            emit(encoder.encode(r), r)
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main()
