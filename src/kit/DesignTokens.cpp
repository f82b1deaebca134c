/*
 * Holds the token table as one static list, built on first use, and derives two read-only views
 * from it on their first use: a name-to-position hash for lookups and a name list sorted by
 * length. The hash stores positions into the table, so it relies on the table never changing after
 * it is built.
 */
#include "kit/DesignTokens.h"

#include <QHash>
#include <algorithm>

namespace Panelcraft {

namespace {

// The same font list is used for both the light and the dark theme.
const char *const kFontStack = "\"Segoe UI Variable Text\", \"Segoe UI\", \"Microsoft YaHei UI\", "
                               "\"Microsoft YaHei\", \"PingFang SC\", \"Noto Sans CJK SC\", sans-serif";

QList<DesignToken> buildTable()
{
    return {
        {"bg.window", "#F3F3F3", "#252526"},
        {"bg.surface", "#FFFFFF", "#2D2D30"},
        {"bg.subtle", "#ECECEC", "#2A2A2A"},
        {"bg.input", "#FFFFFF", "#1E1E1E"},
        {"text.primary", "#1F1F1F", "#E8E8E8"},
        {"text.secondary", "#5C5C5C", "#B4B4B4"},
        {"text.muted", "#8A8A8A", "#858585"},
        {"text.disabled", "#B5B5B5", "#5F5F5F"},
        {"text.on-accent", "#FFFFFF", "#FFFFFF"},
        {"accent", "#2A79C9", "#4A90D9"},
        {"accent.hover", "#2368B0", "#5C9FE3"},
        {"accent.pressed", "#1D5A9C", "#3D7FBF"},
        {"accent.subtle", "#DCE9F7", "#2B4A6F"},
        {"border", "#D6D6D6", "#3C3C3C"},
        {"border.strong", "#C4C4C4", "#4A4A4A"},
        {"divider", "#E2E2E2", "#333333"},
        {"danger", "#C0392B", "#E57368"},
        {"success", "#2E7D32", "#7CC47F"},
        {"disabled.bg", "#E4E4E4", "#333333"},
        {"scroll.handle", "#C2C2C2", "#4A4A4A"},
        {"scroll.hover", "#A8A8A8", "#5E5E5E"},
        {"tip.bg", "#3B3B3B", "#E8E8E8"},
        {"tip.text", "#F5F5F5", "#1F1F1F"},
        {"overlay", "rgba(0, 0, 0, 30)", "rgba(0, 0, 0, 90)"},
        {"radius.control", "4px", "4px"},
        {"radius.card", "6px", "6px"},
        {"radius.pill", "10px", "10px"},
        {"font.ui", kFontStack, kFontStack},
    };
}

} // namespace

const QList<DesignToken> &DesignTokens::all()
{
    // A function-local static is initialised once, on the first call, and that initialisation is
    // thread-safe. Every later call returns a reference to the same list.
    static const QList<DesignToken> table = buildTable();
    return table;
}

const DesignToken *DesignTokens::find(QStringView name)
{
    // Maps each name to its index in the table. If a name appeared twice, insert would replace the
    // first entry, so the later position would win.
    static const QHash<QString, qsizetype> index = [] {
        QHash<QString, qsizetype> byName;
        const QList<DesignToken> &table = all();
        for (qsizetype i = 0; i < table.size(); ++i)
            byName.insert(QLatin1String(table[i].name), i);
        return byName;
    }();
    // The view is converted to a QString for the lookup, so each call allocates.
    const auto it = index.constFind(name.toString());
    return it == index.constEnd() ? nullptr : &all()[*it];
}

const QStringList &DesignTokens::namesLongestFirst()
{
    static const QStringList names = [] {
        QStringList list;
        for (const DesignToken &token : all())
            list.append(QLatin1String(token.name));
        // stable_sort keeps names of equal length in table order: "accent.hover" and
        // "scroll.hover" (12 characters each) stay in that order.
        std::stable_sort(list.begin(), list.end(),
                         [](const QString &a, const QString &b) { return a.size() > b.size(); });
        return list;
    }();
    return names;
}

} // namespace Panelcraft
