// A window showing the learning pages in their page stack with the theme, for
// looking at the pages by hand (screenshots under Xvfb). Not a test and not
// part of the program.
//
//   learning_pages_host --server URL --user NAME --password PW
//                       [--data-dir DIR] [--theme dark] [--open "进入单元,进入课文"]
//
// --open presses the named buttons one after the other, each on the page the
// previous one opened.

#include "app/context/AppContext.h"
#include "app/startup/Startup.h"
#include "core/repository/BookRepository.h"
#include "kit/ThemeManager.h"
#include "net/AuthService.h"
#include "net/IApiClient.h"
#include "ui/PageStack.h"
#include "ui/learning/LearningHomePage.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

using namespace bw;

namespace {

QPushButton *findButton(QWidget *page, const QString &text)
{
    for (QPushButton *button : page->findChildren<QPushButton *>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

void pressInTurn(PageStack *stack, QStringList texts)
{
    if (texts.isEmpty())
        return;
    if (QPushButton *button = findButton(stack->currentPage(), texts.takeFirst()))
        button->click();
    QTimer::singleShot(300, stack, [stack, texts] { pressInTurn(stack, texts); });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    setApplicationIdentity();
    QCommandLineParser parser;
    const QCommandLineOption server("server", "server address", "url");
    const QCommandLineOption user("user", "user name", "name");
    const QCommandLineOption password("password", "password", "password");
    const QCommandLineOption dataDir("data-dir", "data folder", "dir");
    const QCommandLineOption theme("theme", "light or dark", "theme", "light");
    const QCommandLineOption open("open", "buttons to press, comma-separated", "texts");
    parser.addOptions({server, user, password, dataDir, theme, open});
    parser.process(app);

    installTheme(app);
    Panelcraft::ThemeManager::instance()->setTheme(themeFromSetting(parser.value(theme)));

    QTemporaryDir temporary;
    auto context = AppContext::create(parser.isSet(dataDir) ? parser.value(dataDir) : temporary.path());
    context->api->setBaseUrl(parser.value(server));

    QWidget window;
    window.setWindowTitle(QStringLiteral("学习页面"));
    auto *title = new QLabel(&window);
    auto *stack = new PageStack(&window);
    auto *home = new LearningHomePage(context.get(), stack);
    stack->push(home, QStringLiteral("选书"));
    QObject::connect(stack, &PageStack::titleChanged, title, &QLabel::setText);
    title->setText(stack->currentTitle());
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title);
    layout->addWidget(stack, 1);
    window.resize(1100, 760);
    window.show();

    QObject::connect(context->auth.get(), &AuthService::loginSucceeded, home, [&] {
        context->books->refresh([&](Result<bool>) {
            // New cards are shown from the event loop; press once they are.
            const QStringList texts = parser.value(open).split(QLatin1Char(','), Qt::SkipEmptyParts);
            QTimer::singleShot(300, stack, [stack, texts] { pressInTurn(stack, texts); });
        });
    });
    context->auth->login(parser.value(user), parser.value(password), false);
    const int code = app.exec();
    return code;
}
