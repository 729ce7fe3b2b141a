#!/usr/bin/env python3
"""Oracle of the ASN.1 content tests: Python's codecs and datetime on seeded random input.

usage: contents_oracle.py <seed> strings|utf8|times

strings: one line per random text: UTF-16BE units, UTF-8, UCS-4 (UTF-32BE) as hex.
utf8:    one line per random octet string: the octets, then "-" when Python's UTF-8 decoder
         (with surrogates written as three octets allowed) refuses them, else the UTF-16 units.
times:   one line per random instant written as local time with an offset:
         kind (U or G), the text, and the UTC fields year month day hour minute second
         millisecond weekday (0 = Sunday), then the GeneralizedTime the library writes for them.
"""
import datetime
import random
import sys


def rand_char(rng):
    r = rng.random()
    if r < 0.3:
        return chr(rng.randrange(0x20, 0x7F))
    if r < 0.45:
        return chr(rng.randrange(0x80, 0x100))
    if r < 0.7:
        while True:
            c = rng.randrange(0x100, 0x10000)
            if not 0xD800 <= c <= 0xDFFF:
                return chr(c)
    if r < 0.95:
        return chr(rng.randrange(0x10000, 0x110000))
    return chr(rng.choice([0, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF]))


def strings(rng):
    for _ in range(400):
        s = "".join(rand_char(rng) for _ in range(rng.randrange(0, 24)))
        print(s.encode("utf-16-be").hex() or "~", s.encode("utf-8").hex() or "~", s.encode("utf-32-be").hex() or "~")


def utf8(rng):
    pool = [0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
            0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF]
    for _ in range(3000):
        if rng.random() < 0.4:
            # A valid encoding, sometimes with one octet changed or cut short.
            b = bytearray("".join(rand_char(rng) for _ in range(rng.randrange(1, 5))).encode("utf-8"))
            r = rng.random()
            if r < 0.3:
                b[rng.randrange(len(b))] = rng.choice(pool)
            elif r < 0.5:
                del b[rng.randrange(len(b)):]
            b = bytes(b) or b"\x80"
        else:
            b = bytes(rng.choice(pool) if rng.random() < 0.8 else rng.randrange(256) for _ in range(rng.randrange(1, 7)))
        try:
            units = b.decode("utf-8", "surrogatepass").encode("utf-16-be", "surrogatepass").hex() or "~"
        except UnicodeDecodeError:
            units = "-"
        print(b.hex(), units)


def generalized_text(t):
    # The library's GeneralizedTime: milliseconds only when not zero, without trailing zeros.
    ms = t.microsecond // 1000
    frac = ("." + ("%03d" % ms).rstrip("0")) if ms else ""
    return "%04d%02d%02d%02d%02d%02d%sZ" % (t.year, t.month, t.day, t.hour, t.minute, t.second, frac)


def times(rng):
    n = 0
    while n < 1000:
        kind = "U" if rng.random() < 0.4 else "G"
        if kind == "U":
            year = rng.randrange(1950, 2050)
        else:
            year = rng.choice([rng.randrange(1, 10000), rng.randrange(1900, 2200)])
        try:
            local = datetime.datetime(year, rng.randrange(1, 13), rng.randrange(1, 32), rng.randrange(24),
                                      rng.randrange(60), rng.randrange(60), rng.randrange(1000000))
        except ValueError:
            continue  # a day the month does not have
        zone = rng.choice(["Z", "Z", "+", "-"])
        offset = datetime.timedelta(0)
        zone_text = "Z"
        if zone != "Z":
            h, m = rng.randrange(15), rng.choice([0, 0, 30, 45, rng.randrange(60)])
            offset = datetime.timedelta(hours=h, minutes=m) * (1 if zone == "+" else -1)
            zone_text = "%s%02d%02d" % (zone, h, m)
        try:
            utc = local - offset
        except OverflowError:
            continue
        if kind == "U":
            local = local.replace(microsecond=0)
            utc = utc.replace(microsecond=0)
            secs = rng.random() < 0.8
            text = local.strftime("%y%m%d%H%M") + (local.strftime("%S") if secs else "") + zone_text
            if not secs:
                utc = utc.replace(second=0)
        else:
            digits = rng.randrange(0, 7)
            frac = ""
            if digits:
                frac = rng.choice([".", ","]) + ("%06d" % local.microsecond)[:digits]
                cut = int((("%06d" % local.microsecond)[:digits]).ljust(6, "0"))
            else:
                cut = 0
            local = local.replace(microsecond=cut)
            utc = utc.replace(microsecond=cut)
            text = "%04d%02d%02d%02d%02d%02d" % (local.year, local.month, local.day, local.hour, local.minute,
                                                 local.second) + frac + zone_text
        ms = utc.microsecond // 1000
        weekday = (utc.weekday() + 1) % 7
        truncated = utc.replace(microsecond=ms * 1000)
        print(kind, text, utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second, ms, weekday,
              generalized_text(truncated))
        n += 1


def main():
    rng = random.Random(int(sys.argv[1]))
    {"strings": strings, "utf8": utf8, "times": times}[sys.argv[2]](rng)


if __name__ == "__main__":
    main()
