#include "app/PinyinContextRules.h"

#include "core/TextbookText.h"

namespace bw {

namespace {

const QString kDegreeAdverbs = QStringLiteral("很太真最更挺好多够");
const QString kNumeralsAndDemonstratives = QStringLiteral("一二三四五六七八九十百千万两几半每这那哪");
const QString kDeterminers = QStringLiteral("各每本此该这那哪");

// The text around one uncovered character.
struct Neighbours {
    const QString &text;
    qsizetype at;

    QChar before(qsizetype distance) const
    {
        return at - distance >= 0 ? text.at(at - distance) : QChar();
    }
    QChar after() const { return at + 1 < text.size() ? text.at(at + 1) : QChar(); }
    bool hanBefore(qsizetype distance) const { return isHanUnit(before(distance)); }
};

QString readingOfLe(const Neighbours &n)
{
    // A potential complement (受得了, 走不了) is liǎo; the particle is le.
    const bool potential = (n.before(1) == u'得' || n.before(1) == u'不') && n.hanBefore(2);
    return potential ? QStringLiteral("liǎo") : QStringLiteral("le");
}

bool isAdverbialDi(const Neighbours &n)
{
    // Manner adverbials end in 地 (慢慢地, 高兴地); 这块地, 一片地, 各地 are land.
    return n.hanBefore(1) && n.hanBefore(2) && !kDeterminers.contains(n.before(1))
           && !kNumeralsAndDemonstratives.contains(n.before(2));
}

// The rule's reading for the character at n.at, or a null string to keep the
// character table's.
QString contextReading(const Neighbours &n)
{
    switch (n.text.at(n.at).unicode()) {
    case u'的':
        return QStringLiteral("de");
    case u'了':
        return readingOfLe(n);
    case u'着':
        return n.hanBefore(1) ? QStringLiteral("zhe") : QString();
    case u'得':
        return n.hanBefore(1) && isHanUnit(n.after()) ? QStringLiteral("de") : QString();
    case u'地':
        return isAdverbialDi(n) ? QStringLiteral("de") : QString();
    case u'长':
        return kDegreeAdverbs.contains(n.before(1)) ? QStringLiteral("cháng") : QString();
    case u'只':
        return kNumeralsAndDemonstratives.contains(n.before(1)) ? QStringLiteral("zhī") : QString();
    default:
        return {};
    }
}

} // namespace

void applyContextRules(const QString &text, const QList<bool> &coveredByWord, QStringList &readings)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (coveredByWord.value(i))
            continue;
        const QString reading = contextReading(Neighbours{text, i});
        if (!reading.isNull())
            readings[i] = reading;
    }
}

} // namespace bw
