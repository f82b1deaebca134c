#pragma once

// Finding the widgets of a page by object name or button text, sending a
// double-click or a drop of files, and answering the message box a click is
// about to open.
//
//   auto *save = bw::test::child<QPushButton>(&page, "saveSettingsButton");
//   QString title;
//   bw::test::answerNextMessageBox(QMessageBox::Yes, &title);
//   QTest::mouseClick(logout, Qt::LeftButton);   // the box opens and is answered
//   QCOMPARE(title, "退出登录");

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace bw::test {

// The child with this object name; stops the test when there is none.
template <typename T>
T *child(QWidget *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no child %s", name);
    return widget;
}

// The index-th button (in creation order) whose text is text; null when
// there is none.
inline QPushButton *buttonWithText(QWidget *parent, const QString &text, int index = 0)
{
    int seen = 0;
    for (QPushButton *button : parent->findChildren<QPushButton *>()) {
        if (button->text() == text && seen++ == index)
            return button;
    }
    return nullptr;
}

// Sends a left-button double-click to the middle of the widget; true when
// something (the widget or an event filter) took it.
inline bool sendDoubleClick(QWidget *widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    return QCoreApplication::sendEvent(widget, &event);
}

// Clicks button on the next modal message box once it is shown, and reports
// the box's title.
inline void answerNextMessageBox(QMessageBox::StandardButton button, QString *title)
{
    QTimer::singleShot(0, [button, title] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        *title = box->windowTitle();
        box->button(button)->click();
    });
}

// What the user does when dragging local files from a file manager onto
// target: true when the target took the drop.
inline bool dropFiles(QWidget *target, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace bw::test
