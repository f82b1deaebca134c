#pragma once

#include <QString>

#include <initializer_list>

class QFrame;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace bw {

// The frame the browsing pages share: heading, a line under it, and the
// cards in a vertically scrolling area below. Returns the cards' layout.
QVBoxLayout *buildBrowsingFrame(QWidget *page, const QString &heading, const QString &subtitle);

// Appends a card with a title, a secondary text and a row of buttons.
QFrame *addBrowsingCard(QVBoxLayout *cards, const QString &title, const QString &text,
                        std::initializer_list<QPushButton *> buttons);

} // namespace bw
