// A word request's "Context" (the practised lessons as JSON, or any text),
// read against an account's books for the pupil's vocabulary, and the words
// the offline engine then offers: every word holds its character, at most
// five per character, and what the pupil is said to know are Han characters.
// The input's first byte splits it: the context, then a book list (the
// server form) of the same account.

#include "FuzzSupport.h"

#include "core/BookJson.h"
#include "core/TextbookText.h"
#include "server/PupilVocabulary.h"
#include "server/WordEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace bw;

namespace {

const server::WordEngine *engine = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startQt(argc, argv);
    auto words = server::WordEngine::builtIn();
    if (!words.ok)
        abort();
    engine = new server::WordEngine(std::move(words.value));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t split = std::min<size_t>(data[0] * 4, size - 1);
    const QString context = QString::fromUtf8(fuzz::toBytes(data + 1, split));
    const Result<QList<Book>> books = booksFromServerJson(fuzz::toBytes(data + 1 + split, size - 1 - split));
    const server::PupilVocabulary pupil =
        server::pupilVocabulary(context, books.ok ? books.value : QList<Book>(), *engine);
    for (const QChar c : std::as_const(pupil.knownCharacters))
        fuzz::require(isHanUnit(c), "only Han characters are known");
    QStringList asked;
    for (const QChar c : uniqueHan(context).left(20))
        asked.append(QString(c));
    const QJsonArray items =
        QJsonDocument::fromJson(engine->wordBankJson(asked, pupil)).object().value(QStringLiteral("词语")).toArray();
    for (const QJsonValue &item : items) {
        const QString character = item.toObject().value(QStringLiteral("生字")).toString();
        const QJsonArray words = item.toObject().value(QStringLiteral("词汇")).toArray();
        fuzz::require(!words.isEmpty() && words.size() <= server::WordEngine::kWordsPerCharacter,
                      "one to five words per character");
        for (const QJsonValue &word : words)
            fuzz::require(word.toString().contains(character), "every word holds its character");
    }
    return 0;
}
