#pragma once

#include "kit/AppShell.h"

class QPushButton;

namespace bw {

struct AppContext;
class LearningHomePage;
class LoginPage;
class ManagementPage;
class PageStack;
class SettingsPage;

// The program's single window, a kit shell with four pages: login (0), the
// learning area with its page stack (1), management (2) and settings (3).
// It follows the sign-in service, keeps the title and the back button in
// step with the page, and asks before unsaved management work is left. It
// borrows the context's services and never owns them.
class MainWindow : public Panelcraft::AppShell {
    Q_OBJECT
public:
    enum Page { LoginIndex = 0, LearningIndex = 1, ManagementIndex = 2, SettingsIndex = 3 };

    explicit MainWindow(AppContext *context, QWidget *parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupUi();
    // Builds the learning, management and settings pages and the sidebar.
    void ensureAreas();
    void addBackButton();
    void connectSignals();

    void goLearning();
    void goManagement();
    void goSettings();
    void onBack();
    // True unless unsaved management work is left and the user says no.
    bool confirmLeave();
    void showPage(int index);
    void updateTitle();
    void updateBackButton();
    void showLogin(const QString &message);
    void onLoginSucceeded();

    AppContext *m_context;
    LoginPage *m_login = nullptr;
    PageStack *m_stack = nullptr;
    LearningHomePage *m_learningHome = nullptr;
    ManagementPage *m_management = nullptr;
    SettingsPage *m_settings = nullptr;
    QPushButton *m_back = nullptr;
};

} // namespace bw
