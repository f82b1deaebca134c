#pragma once

#include "strokes/CharacterStrokes.h"

#include <QLabel>

#include <optional>

namespace bw {

class StrokeLibrary;

// A label for one large character that draws it from the character's stroke
// outlines, in the textbook's 楷体 shapes rather than the interface font's,
// at the size and in the colour the label's font and style give its text.
// Anything else (no stroke data for the character, several characters, no
// library) is drawn by QLabel as usual. text() stays the character.
class OutlineCharacterLabel : public QLabel {
    Q_OBJECT
public:
    explicit OutlineCharacterLabel(const StrokeLibrary *strokes, QWidget *parent = nullptr);

    // The current text is drawn from outlines.
    bool drawsOutlines() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const std::optional<CharacterStrokes> &strokesOfText() const;

    const StrokeLibrary *m_library;
    mutable QString m_lookedUp;
    mutable std::optional<CharacterStrokes> m_strokes;
};

} // namespace bw
