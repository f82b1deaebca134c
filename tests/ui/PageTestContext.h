#pragma once

// The application context as page tests use it: a data folder of its own,
// the real services pointed at a local server, and the speech fake in place
// of the platform's speech engine.
//
//   QTemporaryDir dir;
//   bw::test::PageTestContext app(dir.path(), server.baseUrl());
//   QVERIFY(app.signIn("alice", "secret"));     // against the companion server
//   QVERIFY(app.saveBooks({book}));
//   bw::PageStack stack;
//   stack.push(new bw::LearningHomePage(app.context(), &stack), "选书");

#include "app/context/AppContext.h"
#include "core/Textbook.h"
#include "core/repository/BookRepository.h"
#include "net/AuthService.h"
#include "net/IApiClient.h"
#include "support/FakeTtsService.h"
#include "support/ResultCatcher.h"

#include <QSignalSpy>

#include <memory>

namespace bw::test {

class PageTestContext {
public:
    PageTestContext(const QString &dataDir, const QString &serverUrl)
        : m_context(AppContext::create(dataDir))
    {
        m_context->api->setBaseUrl(serverUrl);
        auto tts = std::make_unique<FakeTtsService>();
        m_tts = tts.get();
        m_context->tts = std::move(tts);
    }

    AppContext *context() const { return m_context.get(); }
    AppContext *operator->() const { return m_context.get(); }
    FakeTtsService &tts() const { return *m_tts; }

    bool signIn(const QString &user, const QString &password)
    {
        QSignalSpy succeeded(m_context->auth.get(), &AuthService::loginSucceeded);
        m_context->auth->login(user, password, false);
        return succeeded.count() > 0 || succeeded.wait(30000);
    }

    // Replaces the account's books on the server and reads them back.
    bool saveBooks(const QList<Book> &books)
    {
        ResultCatcher<bool> saved;
        m_context->books->saveAll(books, saved.callback());
        if (!saved.wait(1, 30000) || !saved.last().ok)
            return false;
        ResultCatcher<bool> loaded;
        m_context->books->refresh(loaded.callback());
        return loaded.wait(1, 30000) && loaded.last().ok;
    }

private:
    std::unique_ptr<AppContext> m_context;
    FakeTtsService *m_tts = nullptr;
};

// A lesson with the given lists; title and content only when given.
inline Lesson lesson(const QString &id, const QString &name, const QString &writing,
                     const QString &reading = {}, const QString &title = {},
                     const QString &content = {})
{
    Lesson l;
    l.id = id;
    l.name = name;
    l.title = title;
    l.content = content;
    l.writingWords = writing;
    l.readingWords = reading;
    return l;
}

inline Unit unit(const QString &id, const QString &name, const QList<Lesson> &lessons)
{
    Unit u;
    u.id = id;
    u.name = name;
    u.lessons = lessons;
    return u;
}

inline Book book(const QString &name, const QList<Unit> &units)
{
    Book b;
    b.name = name;
    b.units = units;
    return b;
}

} // namespace bw::test
