#pragma once

#include <QFont>
#include <QRect>
#include <QStyledItemDelegate>

namespace bw {

// Item data of a preview row. A row is drawn in the blank form (the pinyin
// hint small above the blank) or, when its question has no hint or no blank,
// as one line of plain text.
enum PreviewRole {
    PreviewNumberRole = Qt::UserRole,         // question number, from 1
    PreviewBeforeRole = Qt::UserRole + 1,     // stem text before the blank
    PreviewHintRole = Qt::UserRole + 2,       // the hint, i.e. the pinyin
    PreviewAfterRole = Qt::UserRole + 3,      // stem text after the blank
    PreviewBlankFormRole = Qt::UserRole + 4,  // true for the blank form
    PreviewPlainTextRole = Qt::UserRole + 5,  // the whole line otherwise
};

// Where the parts of a blank-form row go, in the row's coordinates.
struct PreviewRowLayout {
    QRect area;          // the row shrunk by the padding
    int baseline = 0;    // of the question line
    int numberX = 0;     // "n. "
    int beforeX = 0;
    int blankX = 0;
    int blankWidth = 0;
    int afterX = 0;
    int hintX = 0;       // centred over the blank
    int hintBaseline = 0;
};

// Paints the worksheet preview rows the way the sheet prints them: the
// question numbered, the blank in place of the character, the pinyin in a
// small font centred over the blank.
class WorksheetPreviewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The hint's font: about three quarters of the item font.
    static QFont smallFont(const QFont &font);
    static PreviewRowLayout blankRowLayout(const QRect &rect, const QFont &font, int number,
                                           const QString &before, const QString &hint);

private:
    static void paintBlankForm(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index);
    static void paintPlainText(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index);
};

} // namespace bw
