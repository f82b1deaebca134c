#pragma once

#include <QMargins>
#include <QString>

#include <initializer_list>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace bw {

// The building blocks every page is made of. They carry no colours: each
// part only names its "role", and the theme's style sheets give it its look.

// Sets the dynamic "role" property the style sheets select on.
void setRole(QWidget *widget, const char *role);

QLabel *makeHeading(const QString &text, QWidget *parent = nullptr);
// Secondary, word-wrapped text.
QLabel *makeMetaLabel(const QString &text, QWidget *parent = nullptr);
QLabel *makeCardTitle(const QString &text, QWidget *parent = nullptr);

enum class ButtonRole { Primary, Secondary };
QPushButton *makeButton(const QString &text, ButtonRole role, QWidget *parent = nullptr);

// The buttons side by side at the left, spacing 8, then a stretch.
QHBoxLayout *makeButtonRow(std::initializer_list<QPushButton *> buttons);

struct Card {
    QFrame *frame = nullptr;
    QVBoxLayout *layout = nullptr;
};
inline constexpr QMargins kCardMargins{18, 16, 18, 16};
// A surface with a vertical layout: the usual frame of a group of content.
Card makeCard(QWidget *parent = nullptr, QMargins margins = kCardMargins, int spacing = 8);

struct ScrollContent {
    QScrollArea *area = nullptr;
    QWidget *content = nullptr;
    QVBoxLayout *layout = nullptr; // cards go here, one below the other
};
inline constexpr QMargins kScrollContentMargins{20, 20, 20, 20};
// A vertically scrolling page area (never horizontally) whose content is a
// page widget with a vertical layout.
ScrollContent makeScrollContent(QWidget *parent = nullptr,
                                QMargins margins = kScrollContentMargins, int spacing = 12);

// Empties the layout: nested layouts recursively, widgets deleted from the
// event loop (so a widget may remove the layout it sits in), items at once.
void clearLayout(QLayout *layout);

} // namespace bw
