/*
 * Merges the chosen strokes' outlines into one winding-filled path, clamping the range to the
 * strokes that exist.
 */
#include "CharacterStrokes.h"

#include <algorithm>

namespace bw {

QPainterPath CharacterStrokes::outlinesPath(int first, int count) const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const int begin = std::max(first, 0);
    const int end = count < 0 ? strokeCount() : std::min(strokeCount(), first + count);
    for (int i = begin; i < end; ++i)
        path.addPath(outlines[i]);
    return path;
}

} // namespace bw
