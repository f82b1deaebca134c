#pragma once

#include <QChar>
#include <QHash>
#include <QStringList>

namespace bw {

// Words built from each character (组词), in the order the AI gave them.
// A character never maps to an empty list.
struct AiWordBank {
    QHash<QChar, QStringList> words;

    // Number of characters that have words.
    int size() const { return int(words.size()); }
    bool isEmpty() const { return words.isEmpty(); }

    friend bool operator==(const AiWordBank &, const AiWordBank &) = default;
};

} // namespace bw
