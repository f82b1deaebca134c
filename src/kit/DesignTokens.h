#pragma once

#include <QList>
#include <QString>

namespace Panelcraft {

// One named design value with its light and dark form (Latin-1 text, as it
// goes into a style sheet: "#2A79C9", "4px", a font list).
struct DesignToken {
    const char *name;
    const char *light;
    const char *dark;
};

// The fixed table of the kit's design tokens. Style-sheet templates refer to
// them as "@" followed by the name.
class DesignTokens {
public:
    static const QList<DesignToken> &all();
    // The entry for name (without "@"), or nullptr when there is none.
    static const DesignToken *find(QStringView name);
    // All names, longest first, so that a name is replaced before any name
    // that is a prefix of it ("border.strong" before "border").
    static const QStringList &namesLongestFirst();
};

} // namespace Panelcraft
