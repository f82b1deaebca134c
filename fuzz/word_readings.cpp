// Text from outside (a lesson from the server, a word the AI made) read
// aloud in pinyin with the program's own tables: one reading per UTF-16
// unit, the same reading for a character whether asked for alone or with
// the whole text.

#include "FuzzSupport.h"

#include "app/PinyinTable.h"
#include "app/WordPinyin.h"

using namespace bw;

namespace {

PinyinTable *characters = nullptr;
WordPinyin *words = nullptr;

QString inputText(const uint8_t *data, size_t size)
{
    if (size > 0 && data[0] == 0xFF)
        return fuzz::toUtf16(data + 1, size - 1);
    return QString::fromUtf8(fuzz::toBytes(data, size));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startQt(argc, argv);
    characters = new PinyinTable(QStringLiteral(":/pinyin/pinyin.tsv"));
    words = new WordPinyin(characters);
    if (!characters->load() || !words->load())
        fuzz::require(false, "the built-in pinyin tables load");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = inputText(data, size);
    const QStringList readings = words->readings(text);
    fuzz::require(readings.size() == text.size(), "one reading per UTF-16 unit");
    for (const qsizetype index : {qsizetype(0), text.size() / 2, text.size() - 1}) {
        if (index >= 0 && index < text.size())
            fuzz::require(words->readingAt(text, index) == readings.at(index), "readingAt agrees with readings");
    }
    return 0;
}
