#pragma once

#include "core/Result.h"
#include "strokes/CharacterStrokes.h"

#include <QByteArray>

#include <optional>

namespace bw {

// The stroke data file (resources/strokes/strokes.bin, written by
// scripts/make_stroke_data.py, which describes the layout): an index of code
// points and one compact record per character. The index is checked when
// the file is parsed; a record is decoded, and checked, when it is asked for.
// Immutable once parsed, so one file may be read from several threads.
class StrokeFile {
public:
    StrokeFile() = default;

    // The bytes must stay as they are while the file is used; they are not
    // copied (a compiled-in resource is read where it lies).
    static Result<StrokeFile> parse(QByteArray bytes);

    qsizetype characterCount() const { return m_count; }
    char32_t characterAt(qsizetype index) const;
    bool contains(char32_t character) const { return recordIndex(character) >= 0; }
    // The number of strokes, read from the record's first bytes; 0 when the
    // character is absent or its record is damaged.
    int strokeCount(char32_t character) const;
    // Nothing when the character is absent or its record is damaged.
    std::optional<CharacterStrokes> find(char32_t character) const;

private:
    qsizetype recordIndex(char32_t character) const;
    QByteArrayView record(qsizetype index) const;

    QByteArray m_bytes;
    qsizetype m_count = 0;
    qsizetype m_recordsStart = 0;
    qsizetype m_recordsSize = 0;
};

} // namespace bw
