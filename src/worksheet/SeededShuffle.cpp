/*
 * Produces a seed-determined order of a string's UTF-16 units, using uniformBelow to turn Mersenne
 * Twister outputs into unbiased indices.
 */
#include "worksheet/SeededShuffle.h"

#include <utility>

namespace bw {

quint32 uniformBelow(std::mt19937 &generator, quint32 bound)
{
    quint64 product = quint64(quint32(generator())) * bound;
    quint32 low = quint32(product);
    if (low < bound) {
        // For bound 3 this is 1, so only an output whose product has a low half of 0 is drawn
        // again.
        const quint32 threshold = quint32(0u - bound) % bound; // 2^32 mod bound
        while (low < threshold) {
            product = quint64(quint32(generator())) * bound;
            low = quint32(product);
        }
    }
    return quint32(product >> 32);
}

void shuffleWithSeed(QString &characters, quint32 seed)
{
    std::mt19937 generator(seed);
    const qsizetype n = characters.size();
    QChar *data = characters.data();
    for (qsizetype i = 1; i < n; ++i) {
        const qsizetype j = uniformBelow(generator, quint32(i + 1));
        if (j != i)
            std::swap(data[i], data[j]);
    }
}

} // namespace bw
