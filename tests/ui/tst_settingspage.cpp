// The settings page with the real context: the model lists from a scripted
// server, saving, the theme, the speech test and sign-out.

#include "ui/SettingsPage.h"

#include "app/SettingsStore.h"
#include "app/context/AppContext.h"
#include "kit/ThemeManager.h"
#include "net/AuthService.h"
#include "net/IApiClient.h"

#include "PageTestContext.h"
#include "support/HttpTestServer.h"
#include "support/WidgetLookup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace bw;
using namespace bw::test;

namespace {

// Every test routes this path on the scripted server, and requestCount(kModelsPath) counts the
// page's list fetches.
const QByteArray kModelsPath = "/AI/v2/GetServiceModel";

// Builds one model entry in the server's shape. In the tests below, a priceRate of 0 gets the
// "（免费）" suffix in the lists. Without a jobs array, only entries with isViewer true reach the
// recognition list, while the word list takes every model.
QJsonObject model(const QString &name, const QString &showName, double priceRate, bool isViewer)
{
    return {{"name", name}, {"showName", showName}, {"priceRate", priceRate}, {"isViewer", isViewer}};
}

// Wraps the services in a success reply: status 0 with the array under data.
QByteArray modelsReply(const QJsonArray &services)
{
    return QJsonDocument(QJsonObject{{"status", 0}, {"data", services}}).toJson();
}

// A dictionary without images and a vision service with a paid and a free model.
QByteArray usualModels()
{
    // Two services with three models in all. vision-free has an empty showName, so its list label
    // falls back to the model name, giving "远程服务 · vision-free（免费）".
    return modelsReply(QJsonArray{
        QJsonObject{{"name", "本地词典"},
                    {"modelInfos", QJsonArray{model("dictionary", "词典", 0, false)}}},
        QJsonObject{{"name", "远程服务"},
                    {"modelInfos", QJsonArray{model("vision-1", "看图模型", 0.5, true),
                                              model("vision-free", "", 0, true)}}}});
}

// Texts in index order, including the default entry at index 0.
QStringList itemTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Picks the item whose text is given, as a user would.
void choose(QComboBox *combo, const QString &text)
{
    // The missing text is named in the failure message. QVERIFY2 returns only from this helper, so
    // the calling test goes on.
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
}

} // namespace

class TestSettingsPage : public QObject {
    Q_OBJECT

    HttpTestServer m_server;
    // A new directory for each test, so every test starts from an empty settings file.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PageTestContext> m_app;
    // m_context and m_tts point into m_app. They are reassigned in init each time m_app is
    // rebuilt.
    AppContext *m_context = nullptr;
    FakeTtsService *m_tts = nullptr;


    // The status label is the page's single feedback line, and most checks below read it.
    QString status(QWidget *page) { return child<QLabel>(page, "settingsStatus")->text(); }

    // The settings as a fresh start would read them from the file.
    SettingsStore storedSettings() { return SettingsStore(m_dir->path()); }

private slots:
    // The server listens once for the whole run. The theme manager is installed on qApp so the
    // theme tests can read the application style sheet.
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        Panelcraft::ThemeManager::instance()->install(qApp);
    }

    // Every test starts with the usual model list, a fresh directory and context, and a server
    // address pointing at the scripted server. Without that address, the model fetch would go
    // elsewhere.
    void init()
    {
        m_server.clearRequests();
        m_server.setRoute("*", kModelsPath, HttpReply::json(usualModels()));
        m_dir = std::make_unique<QTemporaryDir>();
        m_app = std::make_unique<PageTestContext>(m_dir->path(), m_server.baseUrl());
        m_context = m_app->context();
        m_context->settings->setServerAddress(m_server.baseUrl());
        m_tts = &m_app->tts();
    }

    // The context is destroyed before the directory it was built on is removed.
    void cleanup()
    {
        m_app.reset();
        m_dir.reset();
    }

    void formShowsTheStoredSettings()
    {
        m_context->settings->setRememberMe(true);
        m_context->settings->setStation(QStringLiteral("三年二班"));
        SettingsPage page(m_context);
        QVERIFY(child<QCheckBox>(&page, "rememberSetting")->isChecked());
        QCOMPARE(child<QLineEdit>(&page, "stationEdit")->text(), QStringLiteral("三年二班"));
        QCOMPARE(child<QLineEdit>(&page, "serverEdit")->text(), m_server.baseUrl());
        // The placeholder shows a fixed default address even while the field holds the test
        // server's address.
        QCOMPARE(child<QLineEdit>(&page, "serverEdit")->placeholderText(),
                 QStringLiteral("https://api.brushwise.app:443/"));
        QCOMPARE(child<QComboBox>(&page, "themeCombo")->currentText(), QStringLiteral("浅色"));
        const QString about = child<QLabel>(&page, "aboutLabel")->text();
        QVERIFY(about.contains(m_dir->path()));
        QVERIFY(about.contains(QStringLiteral("logs/brushwise.log")));
        // Building the page sends no request; the model lists are fetched only when the page is
        // first shown.
        QCOMPARE(m_server.requestCount(), 0); // models only once the page is shown
    }

    void modelListsComeFromTheServerOnFirstShow()
    {
        SettingsPage page(m_context);
        page.show();
        QTRY_COMPARE(status(&page), QStringLiteral("模型列表已更新"));
        auto *ocr = child<QComboBox>(&page, "ocrModelCombo");
        auto *word = child<QComboBox>(&page, "wordModelCombo");
        // Labels read "service · showName", with "（免费）" appended when priceRate is 0. The
        // recognition list skips the dictionary (isViewer false), while the word list includes it.
        // Each list opens with its own default entry.
        QCOMPARE(itemTexts(ocr), (QStringList{"自动选择（免费优先）", "远程服务 · 看图模型",
                                              "远程服务 · vision-free（免费）"}));
        QCOMPARE(itemTexts(word), (QStringList{"默认（跟随账号设置）", "本地词典 · 词典（免费）",
                                               "远程服务 · 看图模型", "远程服务 · vision-free（免费）"}));
        // Item data holds the service name and the model name joined by a newline, not the shown
        // label.
        QCOMPARE(ocr->itemData(1).toString(), QStringLiteral("远程服务\nvision-1"));
        QCOMPARE(ocr->currentIndex(), 0);

        // Showing the page a second time reuses the lists, so the request count stays at 1 even
        // after a short wait.
        page.hide();
        page.show();
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(kModelsPath), 1);

        // The refresh button sets its waiting status synchronously, before any reply arrives.
        QTest::mouseClick(child<QPushButton>(&page, "refreshOcrModelsButton"), Qt::LeftButton);
        QCOMPARE(status(&page), QStringLiteral("正在刷新识图模型…"));
        QTRY_COMPARE(status(&page), QStringLiteral("模型列表已更新"));
        QCOMPARE(m_server.requestCount(kModelsPath), 2); // a refresh never answers from memory
        // A refresh rebuilds the list rather than appending to it: 1 default entry plus 2 vision
        // models is still 3.
        QCOMPARE(ocr->count(), 3);
    }

    void accountWithoutVisionModels()
    {
        m_server.setRoute("*", kModelsPath,
                          HttpReply::json(modelsReply(QJsonArray{QJsonObject{
                              {"name", "本地词典"},
                              {"modelInfos", QJsonArray{model("dictionary", "词典", 0, false)}}}})));
        SettingsPage page(m_context);
        page.show();
        // With no vision model, the recognition list keeps only its default entry and gets a
        // dedicated status. The word list still gets default plus the dictionary, giving 2.
        QTRY_COMPARE(status(&page), QStringLiteral("当前账号没有可用的识图模型"));
        QCOMPARE(child<QComboBox>(&page, "ocrModelCombo")->count(), 1);
        QCOMPARE(child<QComboBox>(&page, "wordModelCombo")->count(), 2);
    }

    // The companion server says what each model is for: the page reader is
    // no word model, the dictionary no recognition model; a stored word
    // choice of the page reader stays visible as unavailable.
    void eachListOffersTheModelsForItsJob()
    {
        // Returns a copy of the model with a jobs array added. The original entries built by
        // model() stay without jobs.
        const auto withJobs = [](QJsonObject model, const QJsonArray &jobs) {
            model.insert("jobs", jobs);
            return model;
        };
        m_server.setRoute(
            "*", kModelsPath,
            HttpReply::json(modelsReply(QJsonArray{
                QJsonObject{{"name", "本地词典"},
                            {"modelInfos", QJsonArray{withJobs(model("dictionary", "词典", 0, false), {"words"})}}},
                QJsonObject{{"name", "本地识别"},
                            {"modelInfos",
                             QJsonArray{withJobs(model("tesseract-chi_sim", "本地文字识别", 0, true), {"lessonOcr"})}}},
                QJsonObject{{"name", "远程服务"},
                            {"modelInfos", QJsonArray{withJobs(model("vision-1", "看图模型", 0.5, true),
                                                               {"words", "chat", "lessonOcr"})}}}})));
        // The stored word choice names a model whose jobs list only lessonOcr, so the word list
        // does not offer it. It is appended as a saved-but-unavailable entry at index 3 and stays
        // selected.
        m_context->settings->setWordService(QStringLiteral("本地识别"));
        m_context->settings->setWordModel(QStringLiteral("tesseract-chi_sim"));
        SettingsPage page(m_context);
        page.show();
        QTRY_COMPARE(status(&page), QStringLiteral("模型列表已更新"));
        auto *ocr = child<QComboBox>(&page, "ocrModelCombo");
        auto *word = child<QComboBox>(&page, "wordModelCombo");
        // With jobs present, each list holds the models whose jobs name its task. The "chat" job
        // places vision-1 in neither list by itself.
        QCOMPARE(itemTexts(ocr), (QStringList{"自动选择（免费优先）", "本地识别 · 本地文字识别（免费）",
                                              "远程服务 · 看图模型"}));
        QCOMPARE(itemTexts(word), (QStringList{"默认（跟随账号设置）", "本地词典 · 词典（免费）", "远程服务 · 看图模型",
                                               "已保存：tesseract-chi_sim（当前不可用）"}));
        QCOMPARE(word->currentIndex(), 3);
    }

    // A stored choice stays selectable, and stays stored, while the list
    // cannot be fetched or no longer offers it.
    void storedChoiceSurvivesAFailedList()
    {
        m_context->settings->setOcrService(QStringLiteral("远程服务"));
        m_context->settings->setOcrModel(QStringLiteral("vision-old"));
        // A 500 reply with a message makes the status start with the load-failure prefix.
        m_server.setRoute("*", kModelsPath, HttpReply::json(R"({"message":"服务暂停"})", 500));
        SettingsPage page(m_context);
        auto *ocr = child<QComboBox>(&page, "ocrModelCombo");
        // Even before the page is shown and anything is fetched, the stored model appears as the
        // current item, marked unavailable.
        QCOMPARE(ocr->currentText(), QStringLiteral("已保存：vision-old（当前不可用）"));
        page.show();
        QTRY_VERIFY(status(&page).startsWith(QStringLiteral("模型列表加载失败：")));
        // After the failed fetch, the list still holds the default entry plus the saved one, and
        // the saved one remains selected.
        QCOMPARE(itemTexts(ocr), (QStringList{"自动选择（免费优先）", "已保存：vision-old（当前不可用）"}));
        QCOMPARE(ocr->currentIndex(), 1);
    }

    // Saving while a refresh is still running keeps the stored choices.
    void saveDuringARefreshKeepsTheStoredModels()
    {
        m_context->settings->setWordService(QStringLiteral("远程服务"));
        m_context->settings->setWordModel(QStringLiteral("vision-1"));
        SettingsPage page(m_context);
        page.show();
        QTRY_COMPARE(status(&page), QStringLiteral("模型列表已更新"));
        auto *word = child<QComboBox>(&page, "wordModelCombo");
        QCOMPARE(word->currentText(), QStringLiteral("远程服务 · 看图模型"));

        // A held reply is accepted but answered only at releaseHeld, so the refresh is still in
        // flight when Save is clicked.
        m_server.setRoute("*", kModelsPath, HttpReply::held(usualModels()));
        QTest::mouseClick(child<QPushButton>(&page, "refreshOcrModelsButton"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(&page, "saveSettingsButton"), Qt::LeftButton);
        // The save during the refresh must store the choice from before the refresh began.
        QCOMPARE(storedSettings().wordModel(), QStringLiteral("vision-1"));

        // Two requests: the fetch from the first show and the held refresh.
        QVERIFY(m_server.waitForRequests(2));
        m_server.releaseHeld();
        QTRY_COMPARE(status(&page), QStringLiteral("模型列表已更新"));
        QCOMPARE(word->currentText(), QStringLiteral("远程服务 · 看图模型"));
        // Once the refreshed list offers vision-1 again, it is selected as a normal item, and no
        // unavailable entry is added for it.
        QCOMPARE(word->findText(QStringLiteral("已保存：vision-1（当前不可用）")), -1);
    }

    void savingStoresTheForm()
    {
        SettingsPage page(m_context);
        page.show();
        QTRY_COMPARE(status(&page), QStringLiteral("模型列表已更新"));
        child<QCheckBox>(&page, "rememberSetting")->setChecked(true);
        // Padded input: station and server address are expected to be stored trimmed.
        child<QLineEdit>(&page, "stationEdit")->setText(QStringLiteral("  三年二班 "));
        child<QLineEdit>(&page, "serverEdit")->setText(QStringLiteral("  http://127.0.0.1:9/  "));
        // Choosing the default entry stores an empty service and model, as the checks below show.
        choose(child<QComboBox>(&page, "ocrModelCombo"), QStringLiteral("自动选择（免费优先）"));
        choose(child<QComboBox>(&page, "wordModelCombo"), QStringLiteral("远程服务 · 看图模型"));
        QTest::mouseClick(child<QPushButton>(&page, "saveSettingsButton"), Qt::LeftButton);

        QCOMPARE(status(&page), QStringLiteral("设置已保存"));
        const SettingsStore stored = storedSettings();
        QVERIFY(stored.rememberMe());
        QCOMPARE(stored.station(), QStringLiteral("三年二班"));
        QCOMPARE(stored.serverAddress(), QStringLiteral("http://127.0.0.1:9/"));
        QCOMPARE(stored.ocrService(), QString());
        QCOMPARE(stored.ocrModel(), QString());
        QCOMPARE(stored.wordService(), QStringLiteral("远程服务"));
        QCOMPARE(stored.wordModel(), QStringLiteral("vision-1"));
        // Saving also switches the live API client to the new address, not just the stored value.
        QCOMPARE(m_context->api->baseUrl(), QStringLiteral("http://127.0.0.1:9/"));
    }

    void badServerAddressIsRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("ftp") << "ftp://example.com/";
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        QTest::newRow("capitals") << "HTTPS://example.com/";
        QTest::newRow("no scheme") << "example.com";
    }

    void badServerAddressIsRefused()
    {
        QFETCH(QString, address);
        SettingsPage page(m_context);
        child<QLineEdit>(&page, "stationEdit")->setText(QStringLiteral("别处"));
        child<QLineEdit>(&page, "serverEdit")->setText(address);
        // Return in the server field triggers the save.
        QTest::keyClick(child<QLineEdit>(&page, "serverEdit"), Qt::Key_Return);
        QCOMPARE(status(&page), QStringLiteral("服务器地址必须以 http:// 或 https:// 开头"));
        // A refused address blocks the whole save. The station edit is not stored either, so the
        // fresh file still gives the store's default station, and both settings and client keep
        // the old address.
        QCOMPARE(storedSettings().station(), QStringLiteral("墨笺学伴"));
        QCOMPARE(m_context->settings->serverAddress(), m_server.baseUrl());
        QCOMPARE(m_context->api->baseUrl(), m_server.baseUrl());
    }

    void themeAppliesAtOnceAndIsStored()
    {
        SettingsPage page(m_context);
        auto *theme = child<QComboBox>(&page, "themeCombo");
        // Choosing a theme applies and stores it at once, without pressing Save.
        choose(theme, QStringLiteral("深色"));
        QCOMPARE(Panelcraft::ThemeManager::instance()->theme(), Panelcraft::ThemeMode::Dark);
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("#252526"))); // dark window background
        QCOMPARE(storedSettings().theme(), QStringLiteral("dark"));

        choose(theme, QStringLiteral("浅色"));
        QCOMPARE(Panelcraft::ThemeManager::instance()->theme(), Panelcraft::ThemeMode::Light);
        QVERIFY(!qApp->styleSheet().contains(QStringLiteral("#252526")));
        QCOMPARE(storedSettings().theme(), QStringLiteral("light"));
    }

    void storedDarkThemeIsShownAndApplied()
    {
        m_context->settings->setTheme(QStringLiteral("dark"));
        // The manager is forced to Light first, so it is the page's construction that must apply
        // the stored dark theme.
        Panelcraft::ThemeManager::instance()->setTheme(Panelcraft::ThemeMode::Light);
        SettingsPage page(m_context);
        QCOMPARE(child<QComboBox>(&page, "themeCombo")->currentText(), QStringLiteral("深色"));
        QCOMPARE(Panelcraft::ThemeManager::instance()->theme(), Panelcraft::ThemeMode::Dark);
        // The theme manager is shared across tests, so it is put back to Light for the tests that
        // follow.
        Panelcraft::ThemeManager::instance()->setTheme(Panelcraft::ThemeMode::Light);
    }

    // The status line follows the test text from start to end. An engine
    // that hangs while speaking ends the text as failed and says why.
    void speechTest_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("ending"); // a SpeechOutcome, or -1 while speaking
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("spoken");
        const QStringList spoken{"墨笺学伴"};
        // No outcome is delivered, so the status stays at the speaking text.
        QTest::newRow("speaking") << true << -1 << "正在试听语音…" << spoken;
        QTest::newRow("spoken") << true << int(SpeechOutcome::Spoken)
                                << "试听完成：已朗读“墨笺学伴”" << spoken;
        QTest::newRow("interrupted") << true << int(SpeechOutcome::Interrupted) << "试听已中断"
                                     << spoken;
        QTest::newRow("engine hung") << true << int(SpeechOutcome::Failed)
                                     << "语音不可用：语音引擎没有响应，请检查音频输出设备" << spoken;
        // The engine is unavailable, so nothing is spoken and the status quotes the fake's status
        // text.
        QTest::newRow("unavailable") << false << -1 << "语音不可用：设备未安装中文语音"
                                     << QStringList{};
    }

    void speechTest()
    {
        QFETCH(bool, available);
        QFETCH(int, ending);
        QFETCH(QString, status);
        QFETCH(QStringList, spoken);
        // The fake is reconfigured for every row, and outcome is cleared so a previous row's
        // result cannot carry over.
        m_tts->available = available;
        m_tts->status = QStringLiteral("设备未安装中文语音");
        m_tts->outcome.reset();
        SettingsPage page(m_context);
        QTest::mouseClick(child<QPushButton>(&page, "ttsTestButton"), Qt::LeftButton);
        if (ending >= 0) {
            QCOMPARE(this->status(&page), QStringLiteral("正在试听语音…"));
            // For the failure row, the fake turns unavailable with a new reason before reporting.
            // The expected status therefore uses the engine's current status text.
            if (SpeechOutcome(ending) == SpeechOutcome::Failed) {
                m_tts->available = false;
                m_tts->status = QStringLiteral("语音引擎没有响应，请检查音频输出设备");
            }
            // The outcome is checked right after finishSpeaking without waiting, so the page must
            // handle it synchronously.
            m_tts->finishSpeaking(SpeechOutcome(ending));
        }
        QCOMPARE(this->status(&page), status);
        // spoken records each text handed to the engine, so a single entry means one request per
        // click.
        QCOMPARE(m_tts->spoken, spoken);
    }

    void signOutAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("signOuts");
        QTest::newRow("yes") << int(QMessageBox::Yes) << 1;
        QTest::newRow("no") << int(QMessageBox::No) << 0;
    }

    void signOutAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(int, signOuts);
        SettingsPage page(m_context);
        QSignalSpy loggedOut(m_context->auth.get(), &AuthService::loggedOut);
        QString title;
        // Arms the next message box to be answered with the given button and its title to be
        // recorded.
        answerNextMessageBox(QMessageBox::StandardButton(answer), &title);
        QTest::mouseClick(child<QPushButton>(&page, "logoutButton"), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("退出登录"));
        // loggedOut is emitted once for Yes and not at all for No.
        QCOMPARE(loggedOut.count(), signOuts);
    }
};

QTEST_MAIN(TestSettingsPage)
#include "tst_settingspage.moc"
