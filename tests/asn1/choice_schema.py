#!/usr/bin/env python3
"""The CHOICE test schema of the ASN.1 tests (ChoiceSchema.h), mirrored in pyasn1 (the oracle).

    Value  ::= CHOICE { num [0] IMPLICIT INTEGER, text [1] IMPLICIT OCTET STRING }
    Time   ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }
    Nested ::= CHOICE { flag BOOLEAN, value Value }
    Holder ::= SEQUENCE {
      id INTEGER, value Value, when Time, nested Nested,
      ex [2] EXPLICIT Value, im [3] Value,   -- a tag on a CHOICE is always explicit
      opt Time OPTIONAL, any ANY OPTIONAL }

usage:
  choice_schema.py gen SEED COUNT   random Holders: one JSON object per line,
                                    {"der": hex, "value": fields}
A CHOICE is [alternative, value]; integers are decimal strings, octets hex, times their
text, absent OPTIONAL components null, ANY the hex of its whole element.
"""
import json
import random
import sys

from pyasn1.codec.der import decoder, encoder
from pyasn1.type import namedtype, tag, univ, useful


def ctx(n, fmt):
    return tag.Tag(tag.tagClassContext, fmt, n)


class Value(univ.Choice):
    componentType = namedtype.NamedTypes(
        namedtype.NamedType('num', univ.Integer().subtype(implicitTag=ctx(0, tag.tagFormatSimple))),
        namedtype.NamedType('text', univ.OctetString().subtype(implicitTag=ctx(1, tag.tagFormatSimple))),
    )


class Time(univ.Choice):
    componentType = namedtype.NamedTypes(
        namedtype.NamedType('utcTime', useful.UTCTime()),
        namedtype.NamedType('generalTime', useful.GeneralizedTime()),
    )


class Nested(univ.Choice):
    componentType = namedtype.NamedTypes(
        namedtype.NamedType('flag', univ.Boolean()),
        namedtype.NamedType('value', Value()),
    )


class Holder(univ.Sequence):
    componentType = namedtype.NamedTypes(
        namedtype.NamedType('id', univ.Integer()),
        namedtype.NamedType('value', Value()),
        namedtype.NamedType('when', Time()),
        namedtype.NamedType('nested', Nested()),
        namedtype.NamedType('ex', Value().subtype(explicitTag=ctx(2, tag.tagFormatConstructed))),
        namedtype.NamedType('im', Value().subtype(explicitTag=ctx(3, tag.tagFormatConstructed))),
        namedtype.OptionalNamedType('opt', Time()),
        namedtype.OptionalNamedType('any', univ.Any()),
    )


def rand_value(rng, target):
    if rng.random() < 0.5:
        n = rng.choice([0, 1, -1, 127, 128, -129, rng.randint(-2**70, 2**70)])
        target['num'] = n
        return ['num', str(n)]
    b = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 40)))
    target['text'] = b
    return ['text', b.hex()]


def rand_time(rng, target):
    sec = rng.randrange(60)
    if rng.random() < 0.5:
        year = rng.randint(1950, 2049)
        text = '%02d%02d%02d%02d%02d%02dZ' % (year % 100, rng.randint(1, 12), rng.randint(1, 28),
                                               rng.randrange(24), rng.randrange(60), sec)
        target['utcTime'] = text
        return ['utcTime', text]
    year = rng.randint(1000, 9999)
    text = '%04d%02d%02d%02d%02d%02dZ' % (year, rng.randint(1, 12), rng.randint(1, 28),
                                           rng.randrange(24), rng.randrange(60), sec)
    target['generalTime'] = text
    return ['generalTime', text]


ANYS = ['0500', '0101ff', '3003020101', 'df2103616263', 'a1030101ff', '0c0568656c6c6f']


def gen(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        h = Holder()
        v = {}
        i = rng.randint(-2**40, 2**40)
        h['id'] = i
        v['id'] = str(i)
        v['value'] = rand_value(rng, h['value'])
        v['when'] = rand_time(rng, h['when'])
        if rng.random() < 0.5:
            f = rng.random() < 0.5
            h['nested']['flag'] = f
            v['nested'] = ['flag', f]
        else:
            v['nested'] = ['value', rand_value(rng, h['nested']['value'])]
        v['ex'] = rand_value(rng, h['ex'])
        v['im'] = rand_value(rng, h['im'])
        v['opt'] = rand_time(rng, h['opt']) if rng.random() < 0.5 else None
        if rng.random() < 0.5:
            a = rng.choice(ANYS)
            h['any'] = univ.Any(bytes.fromhex(a))
            v['any'] = a
        else:
            v['any'] = None
        der = encoder.encode(h)
        back, rest = decoder.decode(der, asn1Spec=Holder())
        assert not rest and encoder.encode(back) == der
        print(json.dumps({'der': der.hex(), 'value': v}))


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == 'gen':
        gen(int(sys.argv[2]), int(sys.argv[3]))
    else:
        sys.exit(__doc__)
