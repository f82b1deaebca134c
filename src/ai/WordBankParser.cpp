#include "WordBankParser.h"

#include "core/JsonLookup.h"
#include "core/TextbookText.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace bw {

const QStringList REDUPLICATED_WORDS = {
    QStringLiteral("妈妈"), QStringLiteral("爸爸"), QStringLiteral("爷爷"),
    QStringLiteral("奶奶"), QStringLiteral("哥哥"), QStringLiteral("姐姐"),
    QStringLiteral("弟弟"), QStringLiteral("妹妹"), QStringLiteral("宝宝"),
    QStringLiteral("娃娃"), QStringLiteral("星星"), QStringLiteral("看看"),
    QStringLiteral("说说"), QStringLiteral("想想"), QStringLiteral("读读"),
    QStringLiteral("写写"), QStringLiteral("听听"), QStringLiteral("玩玩"),
    QStringLiteral("笑笑"), QStringLiteral("尝尝"), QStringLiteral("慢慢"),
    QStringLiteral("悄悄"), QStringLiteral("静静"), QStringLiteral("轻轻"),
};

bool isHan(QChar ch)
{
    return isHanUnit(ch);
}

namespace {

constexpr int kMaxWordsPerChar = 5;

// The tests a word must pass regardless of which character it is for.
bool isWellFormedWord(const QString &word)
{
    if (word.size() < 2 || word.size() > 4)
        return false;
    for (const QChar ch : word) {
        if (!isHan(ch))
            return false;
    }
    return word.at(0) != word.at(1) || REDUPLICATED_WORDS.contains(word);
}

// Collects accepted words for one character, keeping order and the limit.
class WordCollector {
public:
    explicit WordCollector(QChar ch) : m_ch(ch) {}

    // Returns false once the list is full.
    bool offer(const QString &rawWord)
    {
        const QString word = rawWord.trimmed();
        if (word.size() < 2 || word.size() > 4 || !word.contains(m_ch))
            return true;
        if (!isWellFormedWord(word) || m_words.contains(word))
            return true;
        m_words.append(word);
        return m_words.size() < kMaxWordsPerChar;
    }

    const QStringList &words() const { return m_words; }

private:
    QChar m_ch;
    QStringList m_words;
};

QString candidateText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isObject()) {
        return stringValue(value.toObject(),
                           {QStringLiteral("词语"), QStringLiteral("WordString"),
                            QStringLiteral("word"), QStringLiteral("Word")});
    }
    return {};
}

QString stripCodeFences(QString text)
{
    text.remove(QStringLiteral("```json"));
    text.remove(QStringLiteral("```JSON"));
    text.remove(QStringLiteral("```"));
    return text;
}

// The first balanced {...} of the text (braces inside strings ignored), or
// the rest of the text from the first "{" when it never closes.
QString cutJsonCandidate(const QString &text)
{
    const qsizetype begin = text.indexOf(QLatin1Char('{'));
    if (begin < 0)
        return text;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = begin; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == QLatin1Char('\\'))
                escaped = true;
            else if (ch == QLatin1Char('"'))
                inString = false;
        } else if (ch == QLatin1Char('"')) {
            inString = true;
        } else if (ch == QLatin1Char('{')) {
            ++depth;
        } else if (ch == QLatin1Char('}')) {
            if (--depth == 0)
                return text.mid(begin, i - begin + 1);
        }
    }
    return text.mid(begin).trimmed();
}

const QRegularExpression &characterPattern()
{
    static const QRegularExpression re(QStringLiteral("\"生字\"\\s*:\\s*\"([^\"]+)\""));
    return re;
}

// The opening of a "词汇" list. The list runs to the next "]", or to the next
// opening when that comes first: a model that forgot a "]" goes on with the
// next character's list, and lists that never overlap are each read once.
const QRegularExpression &wordListOpening()
{
    static const QRegularExpression re(QStringLiteral("\"词汇\"\\s*:\\s*\\["));
    return re;
}

const QRegularExpression &wordPattern()
{
    static const QRegularExpression re(QStringLiteral("\"([^\"]+)\""));
    return re;
}

// The quoted words of one "词汇" list, filtered once and indexed by the
// characters they contain, so that many "生字" entries sharing one huge list
// cost no more than the list itself. Only the first occurrence of a word is
// kept: a repeat is accepted exactly when its first occurrence was, and is
// then dropped as a duplicate.
struct WordList {
    QStringList words;                 // well-formed, distinct, in list order
    QHash<QChar, QList<int>> byChar;   // indices into words, ascending
};

WordList readWordList(QStringView captured)
{
    WordList list;
    QSet<QString> known;
    auto it = wordPattern().globalMatch(captured);
    while (it.hasNext()) {
        const QString word = it.next().captured(1).trimmed();
        if (word == QStringLiteral("词语") || !isWellFormedWord(word) || known.contains(word))
            continue;
        known.insert(word);
        const int index = int(list.words.size());
        list.words.append(word);
        QSet<QChar> seen;
        for (const QChar ch : word) {
            if (!seen.contains(ch)) {
                seen.insert(ch);
                list.byChar[ch].append(index);
            }
        }
    }
    return list;
}

// Finds the first "词汇" list at or after a position. Positions only grow
// between calls, so one global search walks the openings once (a fresh search
// from each position would check the rest of the text all over again every
// time), the search for the closing bracket only moves forward, and the
// previous list is reused while it still lies ahead.
class WordListFinder {
public:
    explicit WordListFinder(const QString &text)
        : m_text(text), m_openings(wordListOpening().globalMatch(text))
    {
    }

    const WordList *find(qsizetype from)
    {
        if (m_exhausted)
            return nullptr;
        if (m_listStart >= from)
            return &m_list;
        QRegularExpressionMatch opening;
        do {
            if (!m_openings.hasNext()) {
                m_exhausted = true;
                return nullptr;
            }
            opening = m_openings.next();
        } while (opening.capturedStart(0) < from);

        const qsizetype contentStart = opening.capturedEnd(0);
        qsizetype end = closingBracketFrom(contentStart);
        if (end < 0) { // no later list can close either
            m_exhausted = true;
            return nullptr;
        }
        if (m_openings.hasNext())
            end = std::min(end, m_openings.peekNext().capturedStart(0));
        m_listStart = opening.capturedStart(0);
        m_list = readWordList(QStringView(m_text).sliced(contentStart, end - contentStart));
        return &m_list;
    }

private:
    qsizetype closingBracketFrom(qsizetype position)
    {
        if (m_close < position)
            m_close = m_text.indexOf(QLatin1Char(']'), position);
        return m_close;
    }

    const QString &m_text;
    QRegularExpressionMatchIterator m_openings;
    bool m_exhausted = false;
    qsizetype m_listStart = -1;
    qsizetype m_close = -1;
    WordList m_list;
};

} // namespace

QStringList acceptWords(const QJsonArray &candidates, QChar ch)
{
    WordCollector collector(ch);
    for (const QJsonValue &candidate : candidates) {
        if (!collector.offer(candidateText(candidate)))
            break;
    }
    return collector.words();
}

QStringList acceptWords(const QStringList &candidates, QChar ch)
{
    WordCollector collector(ch);
    for (const QString &candidate : candidates) {
        if (!collector.offer(candidate))
            break;
    }
    return collector.words();
}

AiWordBank extractWordsByPattern(const QString &text)
{
    AiWordBank bank;
    WordListFinder finder(text);
    auto it = characterPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QStringView value = match.capturedView(1).trimmed();
        if (value.isEmpty() || !isHan(value.at(0)))
            continue;
        const QChar ch = value.at(0);
        const WordList *list = finder.find(match.capturedEnd(0));
        if (!list)
            continue;
        WordCollector collector(ch);
        for (const int index : list->byChar.value(ch)) {
            if (!collector.offer(list->words.at(index)))
                break;
        }
        if (!collector.words().isEmpty())
            bank.words.insert(ch, collector.words());
    }
    return bank;
}

Result<AiWordBank> parseWordBankReply(const QString &reply)
{
    const QString text = stripCodeFences(reply).trimmed();
    if (text.isEmpty())
        return Result<AiWordBank>::failure({ErrorKind::AiContent, QStringLiteral("AI 未返回词库内容")});

    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(cutJsonCandidate(text).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        AiWordBank fallback = extractWordsByPattern(text);
        if (fallback.isEmpty()) {
            return Result<AiWordBank>::failure({ErrorKind::AiContent,
                                                QStringLiteral("AI 词库格式异常"),
                                                parseError.errorString()});
        }
        return Result<AiWordBank>::success(std::move(fallback));
    }

    const QStringList itemKeys = {QStringLiteral("词语"), QStringLiteral("Words"),
                                  QStringLiteral("words")};
    const QJsonObject root = document.object();
    QJsonArray items = arrayValue(root, itemKeys);
    if (items.isEmpty()) {
        const QJsonObject data = objectValue(root, {QStringLiteral("data"), QStringLiteral("Data")});
        if (!data.isEmpty())
            items = arrayValue(data, itemKeys);
    }

    AiWordBank bank;
    for (const QJsonValue &itemValue : std::as_const(items)) {
        if (!itemValue.isObject())
            continue;
        const QJsonObject item = itemValue.toObject();
        const QString character = stringValue(item, {QStringLiteral("生字"), QStringLiteral("char"),
                                                     QStringLiteral("character")});
        if (character.isEmpty() || !isHan(character.at(0)))
            continue;
        const QChar ch = character.at(0);
        const QStringList words = acceptWords(arrayValue(item, {QStringLiteral("词汇"),
                                                                QStringLiteral("Words"),
                                                                QStringLiteral("words")}),
                                              ch);
        if (!words.isEmpty())
            bank.words.insert(ch, words);
    }
    if (!bank.isEmpty())
        return Result<AiWordBank>::success(std::move(bank));

    AiWordBank fallback = extractWordsByPattern(text);
    if (fallback.isEmpty())
        return Result<AiWordBank>::failure({ErrorKind::AiContent, QStringLiteral("AI 返回的词库为空")});
    return Result<AiWordBank>::success(std::move(fallback));
}

} // namespace bw
