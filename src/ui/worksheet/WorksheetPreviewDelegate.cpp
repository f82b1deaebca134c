/*
 * Draws the preview list's rows itself: the style paints background and selection, then a
 * blank-form row is laid out as number, text before, the blank mark and text after on one
 * baseline, with the hint in a smaller, faded font centred above the blank; other rows are one
 * elided line. blankRowLayout computes every position from the font metrics and paintBlankForm
 * draws at exactly those, so layout and drawing stay in step.
 */
#include "ui/worksheet/WorksheetPreviewDelegate.h"

#include "worksheet/QuestionType.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace bw {

namespace {

constexpr int kPaddingX = 10;
constexpr int kPaddingY = 4;
constexpr double kHintOpacity = 0.78;

QString numberPrefix(int number)
{
    return QString::number(number) + QStringLiteral(". ");
}

} // namespace

QFont WorksheetPreviewDelegate::smallFont(const QFont &font)
{
    // Shrinks to 72%: a 10 pt font becomes 7.2 pt, and an 8 pt one is held at the 7 pt floor;
    // fonts sized in pixels, as the preview's 17px style sheet gives, take the pixel branch, 17 px
    // becoming 12 px with a 9 px floor.
    QFont small = font;
    if (font.pointSizeF() > 0)
        small.setPointSizeF(qMax(7.0, font.pointSizeF() * 0.72));
    else
        small.setPixelSize(qMax(9, int(std::lround(font.pixelSize() * 0.72))));
    return small;
}

QSize WorksheetPreviewDelegate::sizeHint(const QStyleOptionViewItem &option,
                                         const QModelIndex &) const
{
    // Room for the hint line above the main line plus 16 px; the width of 200 is only nominal.
    const int lines = QFontMetrics(option.font).height()
        + QFontMetrics(smallFont(option.font)).height();
    return QSize(200, lines + 16);
}

PreviewRowLayout WorksheetPreviewDelegate::blankRowLayout(const QRect &rect, const QFont &font,
                                                          int number, const QString &before,
                                                          const QString &hint)
{
    const QFontMetrics metrics(font);
    const QFontMetrics smallMetrics(smallFont(font));
    PreviewRowLayout layout;
    layout.area = rect.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    const int top = layout.area.top();
    // The main baseline sits below a full small-font line plus 4 px, leaving the hint its room
    // above.
    layout.baseline = top + metrics.ascent() + smallMetrics.height() + 4;
    layout.numberX = layout.area.left();
    layout.beforeX = layout.numberX + metrics.horizontalAdvance(numberPrefix(number));
    layout.blankX = layout.beforeX + metrics.horizontalAdvance(before);
    layout.blankWidth = metrics.horizontalAdvance(BLANK_MARK);
    layout.afterX = layout.blankX + layout.blankWidth;
    // Centres the hint over the blank: a blank 40 px wide with a 20 px hint gives hintX = blankX +
    // 10, and a hint wider than the blank starts left of it.
    layout.hintX =
        layout.blankX + (layout.blankWidth - smallMetrics.horizontalAdvance(hint)) / 2;
    layout.hintBaseline = top + smallMetrics.ascent();
    return layout;
}

void WorksheetPreviewDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    // The style draws the row's background and selection; the text is ours.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Text is cleared so the style draws no text under ours.
    background.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    // save and restore keep the font, clip and opacity set below from leaking into later rows.
    painter->save();
    painter->setClipRect(option.rect);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setPen(option.palette.color(QPalette::Text));
    if (index.data(PreviewBlankFormRole).toBool())
        paintBlankForm(painter, option, index);
    else
        paintPlainText(painter, option, index);
    painter->restore();
}

void WorksheetPreviewDelegate::paintBlankForm(QPainter *painter,
                                              const QStyleOptionViewItem &option,
                                              const QModelIndex &index)
{
    const int number = index.data(PreviewNumberRole).toInt();
    const QString before = index.data(PreviewBeforeRole).toString();
    const QString hint = index.data(PreviewHintRole).toString();
    const QString after = index.data(PreviewAfterRole).toString();
    const PreviewRowLayout layout =
        blankRowLayout(option.rect, option.font, number, before, hint);

    painter->setFont(option.font);
    painter->drawText(layout.numberX, layout.baseline, numberPrefix(number));
    painter->drawText(layout.beforeX, layout.baseline, before);
    painter->drawText(layout.blankX, layout.baseline, BLANK_MARK);
    painter->drawText(layout.afterX, layout.baseline, after);

    painter->setFont(smallFont(option.font));
    painter->setOpacity(kHintOpacity);
    painter->drawText(layout.hintX, layout.hintBaseline, hint);
}

void WorksheetPreviewDelegate::paintPlainText(QPainter *painter,
                                              const QStyleOptionViewItem &option,
                                              const QModelIndex &index)
{
    const QRect area = option.rect.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    QString text = index.data(PreviewPlainTextRole).toString();
    // Line breaks become spaces so the text stays on one line and is elided at the right edge.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter->setFont(option.font);
    const QString elided = QFontMetrics(option.font).elidedText(text, Qt::ElideRight, area.width());
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, elided);
}

} // namespace bw
