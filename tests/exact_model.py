#!/usr/bin/env python3
"""Exact-rational model of the numeric core, the independent source of the bit
patterns that the C++ tests expect.

Every value is a Fraction; every Extended operation is rounded by hand to 64
bits (nearest, ties to even) and every Real48 store to 40 bits (ties away from
zero), so nothing here depends on the x87 or on the C++ types getting each
narrowing right. Signed zeros are not modelled: the fixtures printed below
have no zero among their results. Run it to print them.
"""
import math
from fractions import Fraction as F

def split(x):
    """The q with 2^q <= x < 2^(q+1), for x > 0."""
    q = x.numerator.bit_length() - x.denominator.bit_length()
    while F(2) ** q > x:
        q -= 1
    while F(2) ** (q + 1) <= x:
        q += 1
    return q


def rn(x, bits, ties_even=True):
    """x rounded to the nearest value of that many significant bits."""
    if x == 0:
        return F(0)
    sign = -1 if x < 0 else 1
    x = abs(x)
    unit = F(2) ** (split(x) - bits + 1)
    scaled = x / unit
    whole = math.floor(scaled)
    rest = scaled - whole
    if rest > F(1, 2) or (rest == F(1, 2) and (not ties_even or whole % 2 == 1)):
        whole += 1
    return sign * whole * unit


def rn64(x):
    """One Extended operation."""
    return rn(x, 64)


def r40(x):
    """A Real48 store: 40 bits, ties away from zero; below 2^-128 it is zero (the
    overflow end is not modelled)."""
    if x != 0 and split(abs(x)) < -128:
        return F(0)
    return rn(x, 40, ties_even=False)


def sqrt64(x):
    """The correctly rounded Extended square root."""
    e = split(x) - 200
    e -= e % 2
    n = x / F(2) ** e
    root = math.isqrt(math.floor(n))  # floor of sqrt(n), about 100 bits
    value = F(root) * F(2) ** (e // 2)
    if F(root) ** 2 != n:
        # Inexact: any point strictly inside (root, root + 1) rounds alike at 64 bits.
        value += F(1, 2) * F(2) ** (e // 2)
    return rn64(value)


def hex48(x):
    if x == 0: return "00 00 00 00 00 00"
    sgn = 1 if x < 0 else 0
    x = abs(x); q = split(x)
    e = q + 129
    frac = int(x / F(2)**(q-39)) - 2**39
    b = [e] + [(frac >> (8*i)) & 0xFF for i in range(5)]
    b[5] |= sgn << 7
    return " ".join("%02X" % v for v in b)
def hex80(x):
    if x == 0: return "zero"
    sgn = 1 if x < 0 else 0
    x = abs(x); q = split(x)
    E = q + 16383
    m = int(x / F(2)**(q-63))
    assert F(m) * F(2)**(q-63) == x
    se = E | (sgn << 15)
    bs = list(m.to_bytes(8,'little')) + list(se.to_bytes(2,'little'))
    return " ".join("%02x" % v for v in bs)


# svdcmp, step by step; R marks each narrowing of a Real48 scalar.
X = rn64          # one Extended operation result
def R(x):         # narrowing to Real48
    return r40(x)
def add(a, b): return X(a + b)
def sub(a, b): return X(a - b)
def mul(a, b): return X(a * b)
def div(a, b): return X(a / b)
def neg(a): return -a

def Sign(mag, src):   # Real48 args, Real48 result
    return R(abs(mag)) if src >= 0 else R(-abs(mag))
def MaxOf(first, second): return second if second >= first else first
def Hyp(first, second):
    A = abs(first); B = abs(second)
    if A > B:
        q = div(B, A); return R(mul(A, sqrt64(add(1, mul(q, q)))))
    if B == 0: return F(0)
    q = div(A, B); return R(mul(B, sqrt64(add(1, mul(q, q)))))
def negligible(t, norm, its):
    """Passes 1 to 30: the rounded sum; then |t| 2^32 <= norm, exact."""
    if its > 30: return abs(t) * 2**32 <= norm
    return add(abs(t), norm) == norm

messages = 0      # non-convergence messages
failed = False    # pass 60 without convergence: run-time error 207
cancellations = 0  # rotations that cancel a superdiagonal element
def svdcmp(a, m, n):
    global messages, cancellations, failed
    w = [F(0)] * (n + 1)
    v = [[F(0)] * (n + 1) for _ in range(n + 1)]
    rv = [F(0)] * (max(m, n) + 1)
    g = F(0); scale = F(0); norm = F(0); s = F(0)
    l = 0
    for i in range(1, n + 1):
        l = i + 1
        rv[i] = mul(scale, g)
        g = F(0); s = F(0); scale = F(0)
        if i <= m:
            for k in range(i, m + 1): scale = R(add(scale, abs(a[k][i])))
            if scale != 0:
                for k in range(i, m + 1):
                    a[k][i] = div(a[k][i], scale)
                    s = R(add(s, mul(a[k][i], a[k][i])))
                f = R(a[i][i])
                g = neg(Sign(R(sqrt64(s)), f))
                h = R(sub(mul(f, g), s))
                a[i][i] = sub(f, g)
                for j in range(l, n + 1):
                    s = F(0)
                    for k in range(i, m + 1): s = R(add(s, mul(a[k][i], a[k][j])))
                    f = R(div(s, h))
                    for k in range(i, m + 1): a[k][j] = add(mul(f, a[k][i]), a[k][j])
                for k in range(i, m + 1): a[k][i] = mul(scale, a[k][i])
        w[i] = mul(scale, g)
        g = F(0); s = F(0); scale = F(0)
        if i <= m and i != n:
            for k in range(l, n + 1): scale = R(add(scale, abs(a[i][k])))
            if scale != 0:
                for k in range(l, n + 1):
                    a[i][k] = div(a[i][k], scale)
                    s = R(add(s, mul(a[i][k], a[i][k])))
                f = R(a[i][l])
                g = neg(Sign(R(sqrt64(s)), f))
                h = R(sub(mul(f, g), s))
                a[i][l] = sub(f, g)
                for k in range(l, n + 1): rv[k] = div(a[i][k], h)
                for j in range(l, m + 1):
                    s = F(0)
                    for k in range(l, n + 1): s = R(add(s, mul(a[j][k], a[i][k])))
                    for k in range(l, n + 1): a[j][k] = add(mul(s, rv[k]), a[j][k])
                for k in range(l, n + 1): a[i][k] = mul(scale, a[i][k])
        norm = MaxOf(norm, R(add(abs(w[i]), abs(rv[i]))))
    for i in range(n, 0, -1):
        if i < n:
            if g != 0:
                for j in range(l, n + 1): v[j][i] = div(div(a[i][j], a[i][l]), g)
                for j in range(l, n + 1):
                    s = F(0)
                    for k in range(l, n + 1): s = R(add(s, mul(a[i][k], v[k][j])))
                    for k in range(l, n + 1): v[k][j] = add(mul(s, v[k][i]), v[k][j])
            for j in range(l, n + 1):
                v[i][j] = F(0); v[j][i] = F(0)
        v[i][i] = F(1); g = rv[i]; l = i
    for i in range(min(m, n), 0, -1):
        l = i + 1; g = w[i]
        for j in range(l, n + 1): a[i][j] = F(0)
        if g != 0:
            g = div(1, g)
            for j in range(l, n + 1):
                s = F(0)
                for k in range(l, m + 1): s = R(add(s, mul(a[k][i], a[k][j])))
                f = R(mul(div(s, a[i][i]), g))
                for k in range(i, m + 1): a[k][j] = add(mul(f, a[k][i]), a[k][j])
            for j in range(i, m + 1): a[j][i] = mul(a[j][i], g)
        else:
            for j in range(i, m + 1): a[j][i] = F(0)
        a[i][i] = add(a[i][i], 1)
    for k in range(n, 0, -1):
        for its in range(1, 61):
            flag = True
            l = k
            while l >= 1:
                if negligible(rv[l], norm, its): flag = False; break
                if l >= 2 and negligible(w[l - 1], norm, its): break
                l -= 1
            if flag:
                c = F(0); s = F(1)
                for i in range(l, k + 1):
                    f = R(mul(s, rv[i]))
                    rv[i] = mul(c, rv[i])
                    if negligible(f, norm, its): break
                    cancellations += 1
                    g = w[i]
                    h = Hyp(f, R(g))
                    w[i] = h
                    h = R(div(1, h))
                    c = R(mul(h, g))
                    s = R(neg(mul(f, h)))
                    for j in range(1, m + 1):
                        y = R(a[j][l - 1]); z = R(a[j][i])
                        a[j][l - 1] = add(mul(y, c), mul(z, s))
                        a[j][i] = add(neg(mul(y, s)), mul(z, c))
            z = R(w[k])
            if l == k:
                if z < 0:
                    w[k] = -z
                    for j in range(1, n + 1): v[j][k] = -v[j][k]
                break
            if its == 60:
                messages += 1; failed = True
                return a, w, v
            x = R(w[l]); y = R(w[k - 1]); g = rv[k - 1]; h = R(rv[k])
            f = R(div(add(mul(sub(y, z), add(y, z)), mul(sub(g, h), add(g, h))), mul(mul(2, h), y)))
            g = Hyp(f, F(1))
            f = R(div(add(mul(sub(x, z), add(x, z)), mul(h, sub(div(y, add(f, Sign(R(g), f))), h))), x))
            c = F(1); s = F(1)
            for j in range(l, k):
                i = j + 1
                g = rv[i]; y = R(w[i]); h = R(mul(s, g)); g = mul(c, g)
                z = Hyp(f, h)
                rv[j] = z
                c = R(div(f, z)); s = R(div(h, z))
                f = R(add(mul(x, c), mul(g, s)))
                g = add(neg(mul(x, s)), mul(g, c))
                h = R(mul(y, s)); y = R(mul(y, c))
                for r in range(1, n + 1):
                    x = R(v[r][j]); z = R(v[r][i])
                    v[r][j] = add(mul(x, c), mul(z, s))
                    v[r][i] = add(neg(mul(x, s)), mul(z, c))
                z = Hyp(f, h)
                w[j] = z
                if z != 0:
                    z = R(div(1, z)); c = R(mul(f, z)); s = R(mul(h, z))
                f = R(add(mul(c, g), mul(s, y)))
                x = R(add(neg(mul(s, g)), mul(c, y)))
                for r in range(1, m + 1):
                    y = R(a[r][j]); z = R(a[r][i])
                    a[r][j] = add(mul(y, c), mul(z, s))
                    a[r][i] = add(neg(mul(y, s)), mul(z, c))
            rv[l] = F(0); rv[k] = f; w[k] = x
    return a, w, v


def standardize(rows):
    n = len(rows); p = len(rows[0])
    q = rn64(F(1, n))
    off = r40(rn64(0 - q)); dia = r40(rn64(1 - q))
    z = [[F(0)] * p for _ in range(n)]
    for i in range(n):
        for j in range(p):
            for k in range(n):
                z[i][j] = rn64(rn64((dia if i == k else off) * rows[k][j]) + z[i][j])
    trace = F(0)
    for i in range(n):
        row = F(0)
        for k in range(p):
            row = r40(rn64(row + rn64(z[i][k] * r40(z[i][k]))))
        trace = r40(rn64(trace + row))
    scale = r40(sqrt64(rn64(1 / trace)))
    return [[rn64(scale * z[i][j]) for j in range(p)] for i in range(n)]


def print_svd(rows, divisor=1):
    """Decomposes the matrix of Extended quotients rows[i][j] / divisor."""
    global messages, cancellations, failed
    messages = cancellations = 0
    failed = False
    m = len(rows); n = len(rows[0])
    a = [[F(0)] * (n + 1)] + [[F(0)] + [rn64(F(x, divisor)) for x in r] for r in rows]
    a, w, v = svdcmp(a, m, n)
    print("svdcmp", rows, "/", divisor, "messages", messages, "cancellations", cancellations,
          "failed" if failed else "")
    for i in range(1, m + 1):
        for j in range(1, n + 1): print("U", hex80(a[i][j]))
    for k in range(1, n + 1): print("w", hex80(w[k]))
    for i in range(1, n + 1):
        for j in range(1, n + 1): print("V", hex80(v[i][j]))


if __name__ == "__main__":
    print("Hypotenuse(2, 2)", hex80(Hyp(F(2), F(2))))
    print("Standardize (1, 3)", [hex80(r[0]) for r in standardize([[F(1)], [F(3)]])])
    print("Standardize six ones", hex80(standardize([[F(1)]] * 6)[0][0]))
    # Chosen among random sevenths: here holding the row sums or the trace in
    # Extended instead of Real48 would change the output bits.
    sevenths = [[-56, -43], [3, -33], [-27, 26], [-5, 39]]
    mixed = standardize([[rn64(F(x, 7)) for x in row] for row in sevenths])
    print("Standardize", sevenths, "/ 7")
    for row in mixed:
        for x in row: print(" ", hex80(x))
    print_svd([[2, -1, 0], [1, 3, 1], [0, 1, 4]], 3)
    print_svd([[2, 1, 1], [1, 1, 0], [1, 0, 1]], 7)
    print_svd([[5, 8, 5, 5, 7], [9, -3, -4, 7, 6], [-4, -6, 5, 0, -5], [-7, 8, -8, 3, 5],
               [-4, -9, 7, -7, -8]], 7)
    print_svd([[4, 3], [-3, 4]])  # converges on pass 31
    print_svd([[1, 1], [2, 3]], 2**124)  # fails on pass 60
