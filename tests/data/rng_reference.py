#!/usr/bin/env python3
"""Reference values for the door's random generator, worked out apart from its code.

The seed text is repeated to fill characters 1 to 97; entry i is c * 8171717 + i * 997
(32-bit signed); 997 rounds of entries[n] -= entries[j] (mod 10**9, one correction)
with n from 97 and j from 12 counting down and wrapping 1 -> 97; then draws use the
lag pair (55, 24) counting down and wrapping 1 -> 55, and the 42-slot shuffle table at
56..97 picked by the last result modulo 42 (the first pick is 77).
Run it to print the values the tests expect.
"""
import sys

def i32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v

def seed(text):
    t = (text * ((98 // len(text)) + 2))[:98]
    e = [0] * 98
    for i in range(1, 98):
        e[i] = i32(ord(t[i]) * 8171717 + i * 997)
    n, j = 97, 12
    for _ in range(997):
        v = i32(e[n] - e[j])
        if v < 0:
            v += 1000000000
        e[n] = v
        n = 97 if n == 1 else n - 1
        j = 97 if j == 1 else j - 1
    return {"e": e, "r": 55, "s": 24, "p": 77}

def draw(g):
    e = g["e"]
    v = i32(e[g["r"]] - e[g["s"]])
    if v < 0:
        v += 1000000000
    e[g["r"]] = v
    g["r"] = 55 if g["r"] <= 1 else g["r"] - 1
    g["s"] = 55 if g["s"] <= 1 else g["s"] - 1
    k = 56 + int(g["p"] % 42)
    g["p"] = e[k]
    e[k] = v
    return g["p"]

if __name__ == "__main__":
    text = sys.argv[1] if len(sys.argv) > 1 else "1797949800Tue Dec 22 14:30:00 2026\n14:30:0012/22/26"
    g = seed(text)
    print("entry 91 after seeding:", g["e"][91])
    print("first draws:", [draw(g) for _ in range(5)])
