#pragma once

#include "core/AppError.h"

#include <QUrl>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace bw {

struct AppContext;

// Page 0 of the main window: user name, password, the remember option and
// the login button. Hands the credentials to the sign-in service and shows
// its outcome; switching pages is the window's job.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(AppContext *context, QWidget *parent = nullptr);

    void setBusy(bool busy);
    void showError(const QString &message);
    void prepareAutoLogin();
    void submit();
    // The registration page of the server the program talks to; empty when
    // its address is not a web address.
    QUrl registrationUrl() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void openRegistration();
    void hideMessage();
    void onLoginFailed(const AppError &error);

    AppContext *m_context;
    QLineEdit *m_userName = nullptr;
    QLineEdit *m_password = nullptr;
    QCheckBox *m_remember = nullptr;
    QPushButton *m_loginButton = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace bw
