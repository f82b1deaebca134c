// The stroke data file: the index is checked when the file is parsed, and
// every record is either decoded whole, within the limits, or not at all.

#include "FuzzSupport.h"

#include "strokes/StrokeFile.h"

using namespace bw;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Result<StrokeFile> parsed = StrokeFile::parse(fuzz::toBytes(data, size));
    if (!parsed.ok)
        return 0;
    const StrokeFile &file = parsed.value;
    // An index entry takes eight bytes of the input, so 20 bytes allow at most 2 characters.
    fuzz::require(file.characterCount() <= qsizetype(size) / 8, "an index entry takes eight bytes");
    // The i == 0 test skips the first comparison, so starting from 0 still lets the character 0
    // come first.
    char32_t previous = 0;
    for (qsizetype i = 0; i < file.characterCount(); ++i) {
        const char32_t character = file.characterAt(i);
        // A strictly rising index also rules out the same character listed twice.
        fuzz::require(i == 0 || character > previous, "the index is ascending");
        previous = character;
        fuzz::require(file.contains(character), "every indexed character is found");
        const std::optional<CharacterStrokes> strokes = file.find(character);
        // An indexed character whose record is rejected gives no strokes; only records that decode
        // are checked further.
        if (!strokes)
            continue;
        fuzz::require(strokes->character == character, "the strokes are the character's");
        fuzz::require(strokes->strokeCount() == file.strokeCount(character), "stroke counts agree");
        fuzz::require(strokes->strokeCount() >= 1 && strokes->strokeCount() <= 64, "1 to 64 strokes");
        fuzz::require(strokes->medians.size() == strokes->outlines.size(), "a median per stroke");
        for (const QPolygonF &median : strokes->medians)
            fuzz::require(!median.isEmpty() && median.size() <= 256, "1 to 256 median points");
        const QRectF bounds = strokes->outlinesPath().controlPointRect();
        // Every outline control point must lie between -1024 and 2048 on both axes.
        fuzz::require(QRectF(-1024, -1024, 3072, 3072).contains(bounds), "points near the box");
    }
    // 0x110000 is one past the last Unicode code point, so no index may hold it.
    fuzz::require(!file.contains(0x110000), "no code point beyond Unicode");
    return 0;
}
