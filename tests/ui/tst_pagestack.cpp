// The drill-down page stack of the learning area.

#include "ui/PageStack.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace bw;

namespace {

// Both signals in the order they arrive.
struct Announcements {
    // Entries read "title:<text>", "back:yes" or "back:no", in emission order. A single list
    // therefore shows both which signals fired and how they interleave.
    QStringList seen;
    explicit Announcements(PageStack &stack)
    {
        QObject::connect(&stack, &PageStack::titleChanged,
                         [this](const QString &title) { seen << "title:" + title; });
        QObject::connect(&stack, &PageStack::backAvailableChanged,
                         [this](bool back) { seen << (back ? "back:yes" : "back:no"); });
    }
};

} // namespace

class TestPageStack : public QObject {
    Q_OBJECT
private slots:
    // Every push and pop announces the title first and the back state second. This happens even
    // when the back state is unchanged, as the repeated back:yes after the third push shows.
    void pushAndPopAnnounceTitleThenBack()
    {
        PageStack stack;
        Announcements log(stack);
        stack.push(new QLabel, QStringLiteral("选书"));
        stack.push(new QLabel, QStringLiteral("第一单元"));
        stack.push(new QLabel, QStringLiteral("听写 · 第一单元"));
        QCOMPARE(stack.depth(), 3);
        stack.pop();
        stack.pop();
        QCOMPARE(log.seen, (QStringList{"title:选书", "back:no", "title:第一单元", "back:yes",
                                        "title:听写 · 第一单元", "back:yes", "title:第一单元",
                                        "back:yes", "title:选书", "back:no"}));
        QCOMPARE(stack.currentTitle(), QStringLiteral("选书"));
    }

    void bottomPageIsNeverPopped()
    {
        PageStack stack;
        // Popping an empty stack does nothing.
        stack.pop(); // empty
        auto *home = new QLabel;
        stack.push(home, QStringLiteral("选书"));
        // The log is connected after the push, so only the pop's signals could appear. The bottom
        // page stays and nothing is emitted.
        Announcements log(stack);
        stack.pop();
        QCOMPARE(stack.depth(), 1);
        QCOMPARE(stack.currentPage(), home);
        QVERIFY(log.seen.isEmpty());
    }

    void nullPageIsIgnored()
    {
        PageStack stack;
        Announcements log(stack);
        // A null page is not added, and neither signal fires.
        stack.push(nullptr, QStringLiteral("空"));
        QCOMPARE(stack.depth(), 0);
        QVERIFY(log.seen.isEmpty());
    }

    void poppedPageIsDeletedOnlyFromTheEventLoop()
    {
        PageStack stack;
        stack.push(new QLabel, QStringLiteral("选书"));
        QPointer<QLabel> top = new QLabel;
        stack.push(top, QStringLiteral("课文"));
        // The page is reparented into a widget inside the stack, so the stack, not the test, owns
        // it.
        QCOMPARE(top->parentWidget()->parentWidget(), &stack); // owned by the stack's view
        stack.pop();
        // pop hides the page at once but only schedules its deletion. QPointer turns null once the
        // deferred delete has run.
        QVERIFY(top); // still alive while the current event is handled
        QVERIFY(!top->isVisible());
        // Processing only DeferredDelete events frees the popped page without running a full event
        // loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!top);
    }

    void ownWindowTitleWinsAfterPop()
    {
        PageStack stack;
        auto *unit = new QLabel;
        stack.push(unit, QStringLiteral("第一单元"));
        // A window title set on the page after it was pushed takes precedence over the title given
        // to push once that page is current again.
        unit->setWindowTitle(QStringLiteral("第一单元（已改名）"));
        stack.push(new QLabel, QStringLiteral("课文"));
        // The spy is created just before pop, so first() is the title emitted by that pop alone.
        QSignalSpy title(&stack, &PageStack::titleChanged);
        stack.pop();
        QCOMPARE(title.first().first().toString(), QStringLiteral("第一单元（已改名）"));
        QCOMPARE(stack.currentTitle(), QStringLiteral("第一单元（已改名）"));
    }
};

QTEST_MAIN(TestPageStack)
#include "tst_pagestack.moc"
