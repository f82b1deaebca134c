#include "ChineseVoicePicker.h"

#include <QRegularExpression>

namespace bw {

namespace {

enum class NameMatch { None, Mandarin, OtherChinese };

NameMatch matchName(const QString &name)
{
    static const QRegularExpression mandarin(
        QStringLiteral("mandarin|\\bcmn\\b|普通话|国语"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression chinese(QStringLiteral("chinese|中文|汉语"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (mandarin.match(name).hasMatch())
        return NameMatch::Mandarin;
    if (chinese.match(name).hasMatch())
        return NameMatch::OtherChinese;
    return NameMatch::None;
}

// Lower is better; -1 for a voice that cannot read Chinese.
int unmappedVoiceRank(const VoiceCandidate &voice)
{
    if (voice.locale.language() != QLocale::C)
        return -1;
    const NameMatch match = matchName(voice.name);
    if (match == NameMatch::None)
        return -1;
    // Variants are the same voice with another timbre, written "base+variant".
    const bool variant = voice.name.contains(QLatin1Char('+'));
    // espeak-ng turns characters into pinyin with tone digits before speaking;
    // its voice that reads Latin letters as English then says "mo four jian
    // one" for 墨笺. Such a voice comes after every other voice of the same
    // language, variants included: a variant only changes the timbre.
    const bool latinAsEnglish = voice.name.contains(QLatin1String("english"), Qt::CaseInsensitive);
    const int language = match == NameMatch::Mandarin ? 0 : 4;
    return language + (latinAsEnglish ? 2 : 0) + (variant ? 1 : 0);
}

} // namespace

qsizetype pickChineseVoice(const QList<VoiceCandidate> &voices)
{
    for (qsizetype i = 0; i < voices.size(); ++i) {
        if (voices.at(i).locale.language() == QLocale::Chinese)
            return i;
    }
    qsizetype best = -1;
    int bestRank = 0;
    for (qsizetype i = 0; i < voices.size(); ++i) {
        const int rank = unmappedVoiceRank(voices.at(i));
        if (rank >= 0 && (best < 0 || rank < bestRank)) {
            best = i;
            bestRank = rank;
        }
    }
    return best;
}

} // namespace bw
