#pragma once

#include <QString>
#include <QtGlobal>

#include <random>

namespace bw {

// A uniform value in 0 … bound − 1 (bound ≥ 1) from 32-bit outputs of the
// generator, without bias: the 64-bit product of one output and the bound is
// kept in its upper half, and outputs that land in the short low range are
// drawn again.
quint32 uniformBelow(std::mt19937 &generator, quint32 bound);

// Shuffles the characters in place with a Mersenne Twister seeded with seed
// (Fisher–Yates from the front: for i = 1 … n−1, swap i with a uniform j in
// 0 … i). The same seed always gives the same order.
void shuffleWithSeed(QString &characters, quint32 seed);

} // namespace bw
