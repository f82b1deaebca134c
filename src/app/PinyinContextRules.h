#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace bw {

// Corrects the readings of characters that no word covered where the
// characters around them decide the reading, as a phrase table cannot:
//   的 de; 了 le, but liǎo in 受得了 and 走不了; 着 zhe after another
//   character; 得 de between two characters (跑得快); 地 de after two or more
//   characters (慢慢地, 高兴地), but not after 这块, 一片, 各; 长 cháng after a
//   degree adverb (很长, 最长); 只 zhī after a numeral or demonstrative (两只).
// coveredByWord holds one flag per UTF-16 unit of text; covered readings are
// left alone.
void applyContextRules(const QString &text, const QList<bool> &coveredByWord,
                       QStringList &readings);

} // namespace bw
