/*
 * Runs the sign-in form. submit checks the fields, disables the form through setBusy and passes
 * the credentials to AuthService. The form is enabled again only when the service emits
 * loginFailed, loginRequired or loginSucceeded. prepareAutoLogin puts the form into the same busy
 * state with a neutral message when remember-me is set. The message label switches between the
 * danger and metaSecondary looks, restyled on each switch. The registration link builds its
 * address from the API client's base URL at the moment it is clicked.
 */
#include "LoginPage.h"

#include "app/SettingsStore.h"
#include "app/context/AppContext.h"
#include "net/AuthService.h"
#include "net/IApiClient.h"
#include "ui/PageParts.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace bw {

namespace {

// The message line changes its look while shown; the style has to look again.
void restyle(QWidget *widget, const char *role)
{
    // Style sheet rules that select on a dynamic property are not applied again by themselves, so
    // the widget is unpolished and polished after its role changes.
    setRole(widget, role);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// The href is a placeholder: the address is taken when the link is clicked,
// so it follows the server address saved on the settings page.
const QString kRegisterLinkText = QStringLiteral(
    "<a href=\"registernow\" style=\"color:#7B3FA0; text-decoration:none;\">"
    "没有账号？点击这里注册</a>");

} // namespace

LoginPage::LoginPage(AppContext *context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setProperty("role", QStringLiteral("page"));

    auto *card = new QFrame(this);
    card->setProperty("role", QStringLiteral("card"));
    card->setMinimumWidth(400);
    card->setMaximumWidth(460);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(28, 28, 28, 28);
    cardLayout->setSpacing(12);

    auto *title = new QLabel(QStringLiteral("墨笺学伴"), card);
    title->setObjectName(QStringLiteral("loginTitle"));
    title->setProperty("role", QStringLiteral("appTitle"));
    title->setAlignment(Qt::AlignCenter);
    auto *subtitle = new QLabel(QStringLiteral("听写 · 识字 · 认字"), card);
    subtitle->setProperty("role", QStringLiteral("metaSecondary"));
    subtitle->setAlignment(Qt::AlignCenter);

    // The fields start from the saved user name and remember-me choice.
    m_userName = new QLineEdit(context->settings->lastUserName(), card);
    m_userName->setObjectName(QStringLiteral("usernameEdit"));
    m_userName->setPlaceholderText(QStringLiteral("用户名"));
    m_password = new QLineEdit(card);
    m_password->setObjectName(QStringLiteral("passwordEdit"));
    m_password->setPlaceholderText(QStringLiteral("密码"));
    m_password->setEchoMode(QLineEdit::Password);
    m_remember = new QCheckBox(QStringLiteral("记住我"), card);
    m_remember->setObjectName(QStringLiteral("rememberCheck"));
    m_remember->setChecked(context->settings->rememberMe());
    m_loginButton = new QPushButton(QStringLiteral("登录"), card);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setDefault(true);
    m_message = new QLabel(card);
    m_message->setObjectName(QStringLiteral("errorLabel"));
    m_message->setProperty("role", QStringLiteral("danger"));
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText); // server messages are shown, never interpreted
    m_message->hide();
    auto *link = new QLabel(kRegisterLinkText, card);
    link->setObjectName(QStringLiteral("registerLink"));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setAlignment(Qt::AlignCenter);

    // The widgets are stacked in the card from top to bottom in this order.
    for (QWidget *w : {static_cast<QWidget *>(title), static_cast<QWidget *>(subtitle),
                       static_cast<QWidget *>(m_userName), static_cast<QWidget *>(m_password),
                       static_cast<QWidget *>(m_remember), static_cast<QWidget *>(m_loginButton),
                       static_cast<QWidget *>(m_message), static_cast<QWidget *>(link)})
        cardLayout->addWidget(w);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    // The spare height is split one part above the card and two below, so the card sits above the
    // middle.
    layout->addStretch(1);
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch(2);

    connect(link, &QLabel::linkActivated, this, &LoginPage::openRegistration);
    connect(m_loginButton, &QPushButton::clicked, this, &LoginPage::submit);
    // Enter in the password field submits the form; Enter in the user name field does not.
    connect(m_password, &QLineEdit::returnPressed, this, &LoginPage::submit);

    AuthService *auth = context->auth.get();
    connect(auth, &AuthService::loginFailed, this, &LoginPage::onLoginFailed);
    // Each of these outcomes ends the busy state, and any earlier message is hidden.
    connect(auth, &AuthService::loginRequired, this, [this] {
        setBusy(false);
        hideMessage();
    });
    connect(auth, &AuthService::loginSucceeded, this, [this] {
        setBusy(false);
        hideMessage();
    });
}

void LoginPage::showEvent(QShowEvent *event)
{
    // The base handler runs first, then focus goes to the user name field if it is blank, or to
    // the password field if it is not.
    QWidget::showEvent(event);
    // Straight to the field that still needs typing.
    if (m_userName->text().trimmed().isEmpty())
        m_userName->setFocus();
    else
        m_password->setFocus();
}

void LoginPage::setBusy(bool busy)
{
    // While busy, every input is disabled together with the button, so the request's values cannot
    // change while it is pending.
    m_loginButton->setEnabled(!busy);
    m_loginButton->setText(busy ? QStringLiteral("登录中…") : QStringLiteral("登录"));
    m_userName->setEnabled(!busy);
    m_password->setEnabled(!busy);
    m_remember->setEnabled(!busy);
}

void LoginPage::showError(const QString &message)
{
    restyle(m_message, "danger");
    m_message->setText(message);
    m_message->show();
}

void LoginPage::prepareAutoLogin()
{
    // Without remember-me the form is left as it is.
    if (!m_context->settings->rememberMe())
        return;
    setBusy(true);
    restyle(m_message, "metaSecondary");
    m_message->setText(QStringLiteral("正在自动登录…"));
    m_message->show();
}

void LoginPage::submit()
{
    // A disabled button means a request is pending, so a second submit, by whatever signal, is
    // ignored.
    if (!m_loginButton->isEnabled())
        return;
    // The user name is trimmed but the password is not, so spaces in a password are kept.
    const QString user = m_userName->text().trimmed();
    const QString password = m_password->text();
    if (user.isEmpty() || password.isEmpty()) {
        showError(QStringLiteral("用户名和密码不能为空"));
        return;
    }
    // The old message is hidden before the request is sent.
    hideMessage();
    setBusy(true);
    m_context->auth->login(user, password, m_remember->isChecked());
}

QUrl LoginPage::registrationUrl() const
{
    // StrictMode makes a malformed address invalid instead of being repaired by guesswork.
    const QUrl server(m_context->api->baseUrl(), QUrl::StrictMode);
    // Only web addresses are handed to the browser; the settings page refuses
    // anything else, but the settings file can be edited by hand.
    if (!server.isValid() || (server.scheme() != QLatin1String("http")
                              && server.scheme() != QLatin1String("https")))
        return {};
    // Resolution follows URL rules: a base path ending in "/app/" gives
    // "/app/service/registernow", while "/app" replaces its last segment and gives
    // "/service/registernow".
    return server.resolved(QUrl(QStringLiteral("service/registernow")));
}

void LoginPage::openRegistration()
{
    const QUrl url = registrationUrl();
    // An empty URL stands for an unusable server address, which is reported on the message line
    // instead of being opened.
    if (url.isEmpty())
        showError(QStringLiteral("服务器地址无效，无法打开注册页面"));
    else
        QDesktopServices::openUrl(url);
}

void LoginPage::hideMessage()
{
    m_message->hide();
}

void LoginPage::onLoginFailed(const AppError &error)
{
    setBusy(false);
    // An error with no message falls back to a generic failure text.
    showError(error.message.isEmpty() ? QStringLiteral("登录失败") : error.message);
}

} // namespace bw
