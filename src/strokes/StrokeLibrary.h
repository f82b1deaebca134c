#pragma once

#include "core/Result.h"
#include "strokes/CharacterStrokes.h"
#include "strokes/StrokeFile.h"

#include <QString>
#include <QStringView>

#include <mutex>
#include <optional>

namespace bw {

// The strokes of every character the program knows (from the stroke data
// compiled into the program, or a file given by path), read on first use so
// that start-up does not pay for them. Safe to use from several threads: the
// data never changes once read.
class StrokeLibrary {
public:
    // ":/strokes/strokes.bin", the data compiled into the program.
    static QString builtInPath();
    // The compiled-in data. Read-only like the resource it reads, so the
    // whole program shares one (pages, worksheets, tools); tests of the
    // reader make their own from files.
    static const StrokeLibrary &builtIn();

    explicit StrokeLibrary(QString path = builtInPath());
    StrokeLibrary(const StrokeLibrary &) = delete;
    StrokeLibrary &operator=(const StrokeLibrary &) = delete;

    // Reads the data now instead of on first use; the outcome of the first
    // read is kept.
    Result<void> load() const;

    // The strokes of a character; nothing when the data has none for it (or
    // could not be read). The view form takes one character, which may be a
    // surrogate pair.
    std::optional<CharacterStrokes> find(char32_t character) const;
    std::optional<CharacterStrokes> find(QStringView character) const;
    bool contains(char32_t character) const;
    // 0 when the character is absent.
    int strokeCount(char32_t character) const;
    qsizetype characterCount() const;
    // The index-th character in code point order (for tools and benchmarks).
    char32_t characterAt(qsizetype index) const;

private:
    const StrokeFile &file() const;

    QString m_path;
    mutable std::once_flag m_loadOnce;
    mutable Result<void> m_loadResult;
    mutable StrokeFile m_file;
};

// The single character a string holds (a surrogate pair counts as one), or 0
// when it holds none or more than one.
char32_t singleCharacter(QStringView text);

} // namespace bw
