/*
 * Drives sign-in, automatic sign-in, sign-out and session expiry, keeping one Session that
 * installSession copies into the API client. login checks the input, then sends the trimmed name,
 * the password's MD5 digest and the configured station; on success applyLogin builds the session,
 * records the last user name and the remember choice, and stores or removes the saved name and
 * password. tryAutoLogin replays login with the saved credentials, but only when remember-me is
 * set and both values are non-empty. logout and expireSession both install the empty session, but
 * only logout forgets the saved credentials and the remember choice.
 */
#include "AuthService.h"

#include "app/ICredentialStore.h"
#include "app/SettingsStore.h"
#include "net/IApiClient.h"

#include <QCryptographicHash>
#include <QPointer>

namespace bw {

namespace {
const QString kUserNameKey = QStringLiteral("username");
const QString kPasswordKey = QStringLiteral("password");
} // namespace

AuthService::AuthService(IApiClient *api, ICredentialStore *credentials, SettingsStore *settings,
                         QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_credentials(credentials)
    , m_settings(settings)
{
    registerAppErrorMetaType();
}

QString AuthService::passwordDigest(const QString &password)
{
    // toHex gives lower-case digits, so the result is always 32 characters long, whatever the
    // password's length.
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

void AuthService::login(const QString &userName, const QString &password, bool remember)
{
    const QString trimmedName = userName.trimmed();
    if (trimmedName.isEmpty() || password.isEmpty()) {
        emit loginFailed(AppError(ErrorKind::InvalidInput, QStringLiteral("用户名和密码不能为空")));
        return;
    }
    const QString station = m_settings->station();
    // The reply may arrive after this service has been destroyed; the guard turns such a late
    // callback into a no-op.
    QPointer<AuthService> self(this);
    m_api->login(trimmedName, passwordDigest(password), station,
                 [self, password, remember](Result<LoginInfo> result) {
                     if (!self)
                         return;
                     if (!result.ok) {
                         emit self->loginFailed(result.error);
                         return;
                     }
                     self->applyLogin(result.value, password, remember);
                     emit self->loginSucceeded();
                 });
}

void AuthService::applyLogin(const LoginInfo &info, const QString &password, bool remember)
{
    Session session;
    // An empty server spelling falls back to the last stored user name, and an empty station to
    // the configured one, so the session never loses either value just because the reply left it
    // blank.
    session.userName = info.userName.isEmpty() ? m_settings->lastUserName() : info.userName;
    session.token = info.token;
    session.station = info.station.isEmpty() ? m_settings->station() : info.station;
    installSession(session);

    m_settings->setLastUserName(session.userName);
    m_settings->setRememberMe(remember);
    if (remember) {
        // The name saved is the session's name, i.e. the server's spelling when it sent one, not
        // the text the user typed.
        m_credentials->save(kUserNameKey, session.userName);
        m_credentials->save(kPasswordKey, password);
    } else {
        m_credentials->remove(kUserNameKey);
        m_credentials->remove(kPasswordKey);
    }
    m_settings->save();
}

void AuthService::tryAutoLogin()
{
    if (!m_settings->rememberMe()) {
        emit loginRequired();
        return;
    }
    const Result<QString> user = m_credentials->load(kUserNameKey);
    const Result<QString> password = m_credentials->load(kPasswordKey);
    if (!user.ok || !password.ok || user.value.isEmpty() || password.value.isEmpty()) {
        emit loginRequired();
        return;
    }
    // remember stays true so that a successful automatic login keeps the credentials stored; a
    // rejected one ends in loginFailed, not loginRequired.
    login(user.value, password.value, true);
}

void AuthService::logout()
{
    installSession(Session());
    m_credentials->remove(kUserNameKey);
    m_credentials->remove(kPasswordKey);
    m_settings->setRememberMe(false);
    m_settings->save();
    emit loggedOut();
}

void AuthService::expireSession()
{
    // Unlike logout, the stored credentials and remember-me survive, so the next tryAutoLogin can
    // sign in again.
    installSession(Session());
    emit sessionExpired();
}

void AuthService::installSession(const Session &session)
{
    // The local copy is set before the client's, so session() and the client agree by the time
    // this returns.
    m_session = session;
    m_api->setSession(m_session);
}

} // namespace bw
