#!/usr/bin/env python3
"""Replays the number conversions in exact rationals, rounding to the 64-bit
significand after every operation, and prints the results the C++ tests expect.

Independent of the C++ code: no floating point is used, and every rounding is
written out (nearest, ties to even; denormals keep the lsb of the smallest normal).
"""
from fractions import Fraction
import sys

MIN_LSB = -16445          # lsb exponent of the smallest normal and of every denormal
MAX_EXP = 16384           # 2^16384 is the first value beyond the range


def nearest_int(x):
    q, r = divmod(x.numerator, x.denominator)
    twice = 2 * r
    if twice > x.denominator or (twice == x.denominator and q & 1):
        q += 1
    return q


def rnd(x):
    """x rounded to an Extended; raises OverflowError beyond the range."""
    if x == 0:
        return Fraction(0)
    sign = -1 if x < 0 else 1
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length() - 64
    while a / Fraction(2) ** e >= 2 ** 64:
        e += 1
    while a / Fraction(2) ** e < 2 ** 63:
        e -= 1
    e = max(e, MIN_LSB)
    m = nearest_int(a / Fraction(2) ** e)
    if m == 2 ** 64:
        m //= 2
        e += 1
    if m * Fraction(2) ** e >= Fraction(2) ** MAX_EXP:
        raise OverflowError
    return sign * m * Fraction(2) ** e


def table():
    out = []
    for b in range(10):
        out.append(rnd(Fraction(10) ** (8 << b)))
    return out


TABLE = table()


def scale(v, k):
    while k > 4096:
        v = rnd(v * TABLE[9])
        k -= 4096
    while k < -4096:
        v = rnd(v / TABLE[9])
        k += 4096
    if k == 0:
        return v
    a = abs(k)
    p = Fraction(10) ** (a % 8)
    rest, bit = a // 8, 0
    while rest:
        if rest & 1:
            p = rnd(p * TABLE[bit])
        rest >>= 1
        bit += 1
    return rnd(v * p) if k > 0 else rnd(v / p)


def text_to_real(text):
    """Only the plain forms the tests use: [-]digits[.digits][e[-]digits]."""
    negative = text.startswith('-')
    body = text.lstrip('+-')
    mantissa, _, exponent = body.lower().partition('e')
    whole, _, fraction = mantissa.partition('.')
    v = Fraction(0)
    for c in whole + fraction:
        v = rnd(rnd(v * 10) + int(c))
    v = scale(v, int(exponent or 0) - len(fraction))
    return -v if negative else v


def hex_of(x):
    """Sign/exponent word and significand, as ExtendedOf takes them."""
    sign = 0x8000 if x < 0 else 0
    a = abs(x)
    if a == 0:
        return sign, 0
    e = MIN_LSB
    while a / Fraction(2) ** e >= 2 ** 64:
        e += 1
    m = a / Fraction(2) ** e
    assert m.denominator == 1
    m = m.numerator
    biased = e + 63 + 16383 if m >= 2 ** 63 else 0
    return sign | biased, m


def digit_string(x):
    sign_exp, _ = hex_of(x)
    e2 = (sign_exp & 0x7FFF) - 16383
    E = (e2 * 19728) >> 16
    v = Fraction(nearest_int(scale(abs(x), 17 - E)))
    if v >= 10 ** 18:
        v = rnd(v / 10)
        E += 1
    return '%018d' % nearest_int(v), E


def real_to_text(x, d):
    d = max(-18, min(18, d))
    digits, E = digit_string(x)
    digits = list(digits)
    if d >= 0 and E >= 36:
        d = -18
    r = d + E + 1 if d >= 0 else -d
    if r < 0:
        digits = []
    elif r < 18:
        up = digits[r] >= '5'
        digits = digits[:r]
        if up:
            i = r - 1
            while i >= 0 and digits[i] == '9':
                digits[i] = '0'
                i -= 1
            if i >= 0:
                digits[i] = chr(ord(digits[i]) + 1)
            else:
                digits, E = ['1'], E + 1
    take = iter(digits + ['0'] * 80)
    if d >= 0:
        text = '-' if x < 0 else ''
        text += '0' if E < 0 else ''.join(next(take) for _ in range(E + 1))
        if d > 0:
            zeros = min(-E - 1, d) if E < 0 else 0
            text += '.' + '0' * zeros + ''.join(next(take) for _ in range(d - zeros))
        return text
    text = ('-' if x < 0 else ' ') + next(take)
    if -d > 1:
        text += '.' + ''.join(next(take) for _ in range(-d - 1))
    return text + 'E' + ('-' if E < 0 else '+') + '%04d' % abs(E)


def main():
    for token in sys.argv[1:]:
        if token.startswith('text:'):
            _, sign_exp, significand, d = token.split(':')
            x = Fraction(int(significand, 16)) * Fraction(2) ** (
                (int(sign_exp, 16) & 0x7FFF) - 16383 - 63)
            if int(sign_exp, 16) & 0x8000:
                x = -x
            print('%s -> "%s"' % (token, real_to_text(x, int(d))))
        else:
            sign_exp, m = hex_of(text_to_real(token))
            print('%s -> 0x%04X, 0x%016XULL' % (token, sign_exp, m))


if __name__ == '__main__':
    main()
