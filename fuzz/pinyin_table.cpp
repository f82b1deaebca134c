// The pinyin table file: TAB-separated rows of one character and its reading.

#include "FuzzSupport.h"

#include "app/PinyinTable.h"

#include <QTemporaryDir>

using namespace bw;

namespace {

QString *tablePath = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startQt(argc, argv);
    static QTemporaryDir dir;
    tablePath = new QString(dir.filePath(QStringLiteral("pinyin.tsv")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::writeFileOrDie(*tablePath, fuzz::toBytes(data, size));
    PinyinTable table(*tablePath);
    fuzz::require(table.load(), "a readable table loads");
    fuzz::require(table.size() <= qsizetype(size), "no more readings than rows");
    for (qsizetype i = 0; i < qsizetype(size); ++i) {
        const QString reading = table.pinyin(QChar(char16_t(data[i])));
        fuzz::require(reading == reading.trimmed(), "readings are trimmed");
    }
    return 0;
}
