#pragma once

#include "core/AppError.h"
#include "net/ApiTypes.h"

#include <QObject>
#include <QString>

namespace bw {

class IApiClient;
class ICredentialStore;
class SettingsStore;
struct LoginInfo;

// Owns the signed-in state: signs in (sending only the password's digest),
// remembers the login when asked and signs in again at the next start, signs
// out, and drops the session when the server no longer accepts it. Every
// change is announced by a signal.
class AuthService : public QObject {
    Q_OBJECT

public:
    AuthService(IApiClient *api, ICredentialStore *credentials, SettingsStore *settings,
                QObject *parent = nullptr);

    // Starts a sign-in; ends in loginSucceeded or loginFailed. Empty input
    // fails at once, before this call returns, and sends nothing.
    void login(const QString &userName, const QString &password, bool remember);
    void tryAutoLogin();
    void logout();
    void expireSession();

    QString userName() const { return m_session.userName; }
    const Session &session() const { return m_session; }

    // The lower-case hexadecimal MD5 digest that the server expects instead
    // of the password itself.
    static QString passwordDigest(const QString &password);

signals:
    void loginSucceeded();
    void loginFailed(bw::AppError error);
    void loginRequired();
    void loggedOut();
    void sessionExpired();

private:
    void applyLogin(const LoginInfo &info, const QString &password, bool remember);
    void installSession(const Session &session);

    IApiClient *m_api;
    ICredentialStore *m_credentials;
    SettingsStore *m_settings;
    Session m_session;
};

} // namespace bw
