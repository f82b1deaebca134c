#pragma once

#include "ui/management/OcrImageEntry.h"

#include <QList>
#include <QWidget>

class QGridLayout;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QWidget;

namespace bw {

// The lesson dialog's image page: the queued pictures as thumbnails in
// recognition order, the buttons to add, remove and recognise them, the
// progress of reading and recognising, and the row that asks what to do
// with a result when the form already holds text. It only shows state and
// reports the user's choices; the dialog decides.
class OcrImagePage : public QWidget {
    Q_OBJECT

public:
    explicit OcrImagePage(QWidget *parent = nullptr);

    // One item per entry; the last becomes the current one.
    void setEntries(const QList<OcrImageEntry> &entries);
    // The selected entry's row, or -1.
    int currentRow() const;

    void setStatus(const QString &text);
    QString status() const;
    void setModelLabel(const QString &text);
    // Recognition running: only "取消识别" stays available.
    void setBusy(bool busy);
    // Pictures being read: adding, removing and starting wait for it.
    void setLoading(bool loading);
    void setLoadingProgress(int done, int total);
    void setApplyRowVisible(bool visible);

signals:
    void addRequested();
    void removeRequested();
    void startRequested();
    void backRequested();
    void cancelRequested();
    void overwriteRequested();
    void fillBlanksRequested();
    void applyCancelRequested();

private:
    QWidget *buildApplyRow();
    void updateEnabled();

    QLabel *m_modelLabel;
    QListWidget *m_thumbnails;
    QPushButton *m_add;
    QPushButton *m_remove;
    QLabel *m_status;
    QProgressBar *m_progress;
    QWidget *m_applyRow;
    QPushButton *m_back;
    QPushButton *m_cancel;
    QPushButton *m_start;
    bool m_busy = false;
    bool m_loading = false;
};

} // namespace bw
