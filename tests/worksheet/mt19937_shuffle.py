#!/usr/bin/python3
"""Reference order of the worksheet shuffle, computed independently of the
C++ code: Python's own Mersenne Twister, loaded with the state that
std::mt19937 reaches from a 32-bit seed, drives the same Fisher-Yates form and
the same unbiased multiply-and-shift draw.

Usage: mt19937_shuffle.py SEED N  ->  the shuffled positions 0..N-1, space
separated (position k of the output names the original index now at k).
       mt19937_shuffle.py draws SEED BOUND COUNT  ->  COUNT successive draws
below BOUND from one generator.
"""
import random
import sys

MASK = 0xFFFFFFFF


def seeded_generator(seed):
    state = [seed & MASK]
    for i in range(1, 624):
        prev = state[-1]
        state.append((1812433253 * (prev ^ (prev >> 30)) + i) & MASK)
    rng = random.Random()
    rng.setstate((3, tuple(state) + (624,), None))
    return rng


def draw_below(rng, m):
    x = rng.getrandbits(32)
    p = x * m
    low = p & MASK
    if low < m:
        t = ((1 << 32) - m) % m
        while low < t:
            x = rng.getrandbits(32)
            p = x * m
            low = p & MASK
    return p >> 32


def shuffled(seed, n):
    rng = seeded_generator(seed)
    items = list(range(n))
    for i in range(1, n):
        j = draw_below(rng, i + 1)
        if j != i:
            items[i], items[j] = items[j], items[i]
    return items


if __name__ == "__main__":
    if sys.argv[1] == "draws":
        seed, bound, count = (int(a) for a in sys.argv[2:5])
        rng = seeded_generator(seed)
        print(" ".join(str(draw_below(rng, bound)) for _ in range(count)))
    else:
        seed, n = int(sys.argv[1]), int(sys.argv[2])
        print(" ".join(str(k) for k in shuffled(seed, n)))
