#include "server/WordEngine.h"

#include "core/TextbookText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

namespace bw::server {

namespace {

// Words of the form AA… that pupils do use; any other word starting with a
// doubled character is left out, as the client does.
const QSet<QString> &reduplicatedWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *w : {"妈妈", "爸爸", "爷爷", "奶奶", "哥哥", "姐姐", "弟弟", "妹妹",
                              "宝宝", "娃娃", "星星", "看看", "说说", "想想", "读读", "写写",
                              "听听", "玩玩", "笑笑", "尝尝", "慢慢", "悄悄", "静静", "轻轻"}) {
            set.insert(QString::fromUtf8(w));
        }
        return set;
    }();
    return words;
}

// Weights only rank characters: an extreme frequency stops at the top
// instead of wrapping around to a negative weight.
void addSaturating(qint64 &sum, qint64 positive)
{
    sum = sum > std::numeric_limits<qint64>::max() - positive ? std::numeric_limits<qint64>::max()
                                                              : sum + positive;
}

bool isUsableWord(const QString &word)
{
    if (word.size() < 2 || word.size() > 4)
        return false;
    if (!std::all_of(word.begin(), word.end(), [](QChar c) { return isHanUnit(c); }))
        return false;
    return word.at(0) != word.at(1) || reduplicatedWords().contains(word);
}

} // namespace

Result<WordEngine> WordEngine::fromText(const QString &text, int commonCharacters)
{
    QStringList words;
    QList<qint64> frequencies;
    QHash<QChar, qint64> characterWeight;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        const QString word = fields.at(0).trimmed();
        const qint64 frequency = fields.size() > 1 ? fields.at(1).trimmed().toLongLong() : 1;
        if (!isUsableWord(word))
            continue;
        words.append(word);
        frequencies.append(frequency);
        for (const QChar c : word)
            addSaturating(characterWeight[c], std::max<qint64>(frequency, 1));
    }
    if (words.isEmpty()) {
        return Result<WordEngine>::failure(
            AppError(ErrorKind::BadData, QStringLiteral("词表为空或格式不正确")));
    }

    // The most used characters count as common.
    QList<QPair<qint64, QChar>> ranked;
    ranked.reserve(characterWeight.size());
    for (auto it = characterWeight.cbegin(); it != characterWeight.cend(); ++it)
        ranked.append({it.value(), it.key()});
    std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QSet<QChar> common;
    for (qsizetype i = 0; i < ranked.size() && i < commonCharacters; ++i)
        common.insert(ranked.at(i).second);

    struct Candidate {
        int index;
        int rareOthers;
    };
    QHash<QChar, QList<Candidate>> candidates;
    for (int index = 0; index < words.size(); ++index) {
        const QString &word = words.at(index);
        for (qsizetype i = 0; i < word.size(); ++i) {
            const QChar c = word.at(i);
            if (word.indexOf(c) != i)
                continue; // each character of the word once
            int rare = 0;
            for (const QChar other : word) {
                if (other != c && !common.contains(other))
                    ++rare;
            }
            candidates[c].append({index, rare});
        }
    }

    WordEngine engine;
    engine.m_words = words;
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        QList<Candidate> &list = it.value();
        std::stable_sort(list.begin(), list.end(), [&](const Candidate &a, const Candidate &b) {
            if (a.rareOthers != b.rareOthers)
                return a.rareOthers < b.rareOthers;
            return frequencies.at(a.index) > frequencies.at(b.index);
        });
        QList<int> indices;
        indices.reserve(list.size());
        for (const Candidate &candidate : list)
            indices.append(candidate.index);
        engine.m_byCharacter.insert(it.key(), indices);
    }
    return Result<WordEngine>::success(engine);
}

Result<WordEngine> WordEngine::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Result<WordEngine>::failure(AppError(
            ErrorKind::Storage, QStringLiteral("无法读取词表 %1：%2").arg(path, file.errorString())));
    }
    return fromText(QString::fromUtf8(file.readAll()));
}

Result<WordEngine> WordEngine::builtIn()
{
    return fromFile(QStringLiteral(":/server/words.tsv"));
}

QSet<QString> WordEngine::contextWords(const QString &context)
{
    QSet<QString> found;
    const qsizetype length = std::min<qsizetype>(context.size(), kMaxContextLength);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= length; ++i) {
        if (i < length && isHanUnit(context.at(i)))
            continue;
        // context[runStart, i) is a run of Han characters
        for (qsizetype start = runStart; start < i; ++start) {
            for (qsizetype size = 2; size <= 4 && start + size <= i; ++size)
                found.insert(context.mid(start, size));
        }
        runStart = i + 1;
    }
    return found;
}

QStringList WordEngine::wordsFor(QChar character, const QSet<QString> &contextWords) const
{
    QStringList result;
    const auto it = m_byCharacter.constFind(character);
    if (it == m_byCharacter.constEnd())
        return result;
    const QList<int> &indices = it.value();
    if (!contextWords.isEmpty()) {
        for (int index : indices) {
            if (contextWords.contains(m_words.at(index))) {
                result.append(m_words.at(index));
                if (result.size() == kWordsPerCharacter)
                    return result;
            }
        }
    }
    for (int index : indices) {
        const QString &word = m_words.at(index);
        if (!result.contains(word))
            result.append(word);
        if (result.size() == kWordsPerCharacter)
            break;
    }
    return result;
}

QList<QChar> WordEngine::requestedCharacters(const QStringList &items)
{
    QList<QChar> characters;
    for (const QString &text : items) {
        if (!text.isEmpty() && isHanUnit(text.at(0)) && !characters.contains(text.at(0)))
            characters.append(text.at(0));
    }
    return characters;
}

QByteArray WordEngine::wordBankJson(const QStringList &characters, const QString &context) const
{
    const QSet<QString> fromContext = contextWords(context);
    QJsonArray items;
    for (const QChar c : requestedCharacters(characters)) {
        const QStringList words = wordsFor(c, fromContext);
        if (words.isEmpty())
            continue;
        items.append(QJsonObject{{QStringLiteral("生字"), QString(c)},
                                 {QStringLiteral("词汇"), QJsonArray::fromStringList(words)}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("词语"), items}}).toJson(QJsonDocument::Compact);
}

} // namespace bw::server
