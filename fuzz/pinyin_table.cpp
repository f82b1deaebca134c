// The pinyin tables as files: the character table (character TAB reading)
// and the word table (word TAB one reading per character, or a character TAB
// all its readings). The input holds both, split at its first NUL byte.

#include "FuzzSupport.h"

#include "app/PinyinTable.h"
#include "app/WordPinyin.h"

#include <QTemporaryDir>

using namespace bw;

namespace {

QString *characterPath = nullptr;
QString *wordPath = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startQt(argc, argv);
    static QTemporaryDir dir;
    characterPath = new QString(dir.filePath(QStringLiteral("pinyin.tsv")));
    wordPath = new QString(dir.filePath(QStringLiteral("word-pinyin.tsv")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::toBytes(data, size);
    const qsizetype split = input.indexOf('\0');
    const QByteArray characterRows = split < 0 ? input : input.left(split);
    fuzz::writeFileOrDie(*characterPath, characterRows);
    fuzz::writeFileOrDie(*wordPath, split < 0 ? QByteArray() : input.mid(split + 1));

    PinyinTable characters(*characterPath);
    fuzz::require(characters.load(), "a readable table loads");
    fuzz::require(characters.size() <= characterRows.count('\n') + 1, "at most one reading per row");
    WordPinyin words(&characters, *wordPath);
    fuzz::require(words.load(), "a readable word table loads");

    const QString text = QString::fromUtf8(input);
    for (const QChar ch : text) {
        const QString reading = characters.pinyin(ch);
        fuzz::require(reading == reading.trimmed(), "readings are trimmed");
        const QStringList all = words.characterReadings(ch);
        fuzz::require(!all.contains(QString()), "no empty reading among a character's readings");
        fuzz::require(reading.isEmpty() || !all.isEmpty(), "a character with a reading has readings");
    }
    return 0;
}
