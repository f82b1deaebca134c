/*
 * Shows the settings form inside a scroll area, filled from the settings store by loadForm and
 * written back by save. The two model lists hold one item per model whose data is a service and
 * model key, with an empty-keyed first item meaning no choice; they are fetched from the lesson
 * recognition service on first show or on refresh. A stored choice not in the current lists
 * appears as a marked unavailable item so saving keeps it. The theme is applied and stored the
 * moment it is picked; the other fields wait for save.
 */
#include "ui/SettingsPage.h"

#include "ai/ILessonOcrService.h"
#include "app/AppLogger.h"
#include "app/SettingsStore.h"
#include "app/context/AppContext.h"
#include "kit/ThemeManager.h"
#include "net/AuthService.h"
#include "net/IApiClient.h"
#include "speech/ITtsService.h"
#include "ui/MessageBoxes.h"
#include "ui/PageParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QPushButton>
#include <QVBoxLayout>

namespace bw {

namespace {

const QString kAutoOcrModelText = QStringLiteral("自动选择（免费优先）");
const QString kDefaultWordModelText = QStringLiteral("默认（跟随账号设置）");
const QString kSpeechTestText = QStringLiteral("墨笺学伴");
const QString kSpeechTestRunning = QStringLiteral("正在试听语音…");
// Marks the item that stands for a stored choice while no list holds it.
constexpr int kStoredChoiceRole = Qt::UserRole + 1;
// Beyond this the fields only grow emptier.
constexpr int kFormMaxWidth = 760;

// The item data of a model, e.g. service "a" and model "b" give "a\nb"; splitModelKey reverses it.
QString modelKey(const QString &service, const QString &model)
{
    return service + QLatin1Char('\n') + model;
}

// E.g. service "s" with show name "X" reads "s · X"; the model name stands in for an empty show
// name, and a priceRate of zero or below adds a free mark.
QString modelItemText(const ServiceModel &model)
{
    QString text = QStringLiteral("%1 · %2")
                       .arg(model.service, model.showName.isEmpty() ? model.model : model.showName);
    if (model.priceRate <= 0)
        text += QStringLiteral("（免费）");
    return text;
}

void resetModelCombo(QComboBox *combo, const QString &firstText)
{
    combo->clear();
    // The first item's data is an empty string, standing for no stored choice.
    combo->addItem(firstText, QString());
}

// Selects the item of a stored choice, adding one that says it is not
// offered now when no item holds it.
void selectSaved(QComboBox *combo, const QString &service, const QString &model)
{
    // Either part empty means no stored choice, so the first item is selected.
    if (service.isEmpty() || model.isEmpty()) {
        combo->setCurrentIndex(0);
        return;
    }
    const QString key = modelKey(service, model);
    // Exact, case-sensitive match on the full key, so the same model name under another service
    // does not match.
    int index = combo->findData(key, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        combo->addItem(QStringLiteral("已保存：%1（当前不可用）").arg(model), key);
        index = combo->count() - 1;
        // Marked so dropStoredChoiceItems can remove it once a fresh list arrives.
        combo->setItemData(index, true, kStoredChoiceRole);
    }
    combo->setCurrentIndex(index);
}

void dropStoredChoiceItems(QComboBox *combo)
{
    // Walks from the end so each removal leaves the unvisited indices unchanged; stops before 0 so
    // the first item stays.
    for (int i = combo->count() - 1; i > 0; --i) {
        if (combo->itemData(i, kStoredChoiceRole).toBool())
            combo->removeItem(i);
    }
}

// The service and model an item's data names; both empty for the first item.
std::pair<QString, QString> splitModelKey(const QString &key)
{
    if (key.isEmpty())
        return {};
    // parts.value gives an empty string for a missing part, so a key without a newline yields the
    // service and an empty model.
    const QStringList parts = key.split(QLatin1Char('\n'));
    return {parts.value(0), parts.value(1)};
}

} // namespace

SettingsPage::SettingsPage(AppContext *context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setRole(this, "page");
    ScrollContent scroll = makeScrollContent(this, QMargins(24, 24, 24, 24), 16);
    QVBoxLayout *layout = scroll.layout;
    layout->addWidget(makeHeading(QStringLiteral("设置"), scroll.content));
    // The card grows up to its maximum width; the space beyond stays empty.
    auto *formRow = new QHBoxLayout;
    // buildForm creates every field before the connections below use them.
    formRow->addWidget(buildForm(), 1);
    formRow->addStretch(0);
    layout->addLayout(formRow);

    m_status = makeMetaLabel(QString(), scroll.content);
    m_status->setObjectName(QStringLiteral("settingsStatus"));
    layout->addWidget(m_status);

    auto *logout = makeButton(QStringLiteral("退出登录"), ButtonRole::Secondary, scroll.content);
    logout->setObjectName(QStringLiteral("logoutButton"));
    layout->addWidget(logout, 0, Qt::AlignLeft);

    QLabel *about = makeMetaLabel(QStringLiteral("墨笺学伴 %1\n数据目录：%2\n日志：%3")
                                      .arg(QCoreApplication::applicationVersion(), context->dataDir,
                                           context->logger->filePath()),
                                  scroll.content);
    about->setObjectName(QStringLiteral("aboutLabel"));
    // Selectable, so the data directory and log path can be copied.
    about->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(about);
    layout->addStretch(1);

    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(scroll.area);

    // A theme pick takes effect at once, without the save button.
    connect(m_theme, &QComboBox::currentIndexChanged, this, &SettingsPage::applyTheme);
    connect(m_ttsTest, &QPushButton::clicked, this, &SettingsPage::testSpeech);
    connect(m_refreshModels, &QPushButton::clicked, this, [this] {
        setStatus(QStringLiteral("正在刷新识图模型…"));
        loadOcrModels(true);
    });
    connect(m_save, &QPushButton::clicked, this, &SettingsPage::save);
    connect(m_station, &QLineEdit::returnPressed, this, &SettingsPage::save);
    connect(m_server, &QLineEdit::returnPressed, this, &SettingsPage::save);
    connect(logout, &QPushButton::clicked, this, &SettingsPage::confirmLogout);

    // loadForm runs after the connections, so a stored dark theme already passes through
    // applyTheme during construction.
    loadForm();
}

QWidget *SettingsPage::buildForm()
{
    auto *card = new QFrame;
    setRole(card, "card");
    card->setMaximumWidth(kFormMaxWidth);
    auto *form = new QFormLayout(card);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(12);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_remember = new QCheckBox(QStringLiteral("记住用户名和密码"));
    m_remember->setObjectName(QStringLiteral("rememberSetting"));
    m_station = new QLineEdit;
    m_station->setObjectName(QStringLiteral("stationEdit"));
    m_server = new QLineEdit;
    m_server->setObjectName(QStringLiteral("serverEdit"));
    // The placeholder shows the default address while the field is empty.
    m_server->setPlaceholderText(kDefaultServerAddress);
    m_theme = new QComboBox;
    m_theme->setObjectName(QStringLiteral("themeCombo"));
    // The item data is the stored theme value; loadForm maps "dark" to index 1 and anything else
    // to 0.
    m_theme->addItem(QStringLiteral("浅色"), QStringLiteral("light"));
    m_theme->addItem(QStringLiteral("深色"), QStringLiteral("dark"));
    m_ttsTest = makeButton(QStringLiteral("试听语音"), ButtonRole::Secondary);
    m_ttsTest->setObjectName(QStringLiteral("ttsTestButton"));
    m_ocrModel = new QComboBox;
    m_ocrModel->setObjectName(QStringLiteral("ocrModelCombo"));
    m_ocrModel->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    resetModelCombo(m_ocrModel, kAutoOcrModelText);
    m_wordModel = new QComboBox;
    m_wordModel->setObjectName(QStringLiteral("wordModelCombo"));
    m_wordModel->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    resetModelCombo(m_wordModel, kDefaultWordModelText);
    m_refreshModels = makeButton(QStringLiteral("刷新模型列表"), ButtonRole::Secondary);
    m_refreshModels->setObjectName(QStringLiteral("refreshOcrModelsButton"));
    m_save = makeButton(QStringLiteral("保存设置"), ButtonRole::Primary);
    m_save->setObjectName(QStringLiteral("saveSettingsButton"));

    form->addRow(QStringLiteral("登录"), m_remember);
    form->addRow(QStringLiteral("站点名称"), m_station);
    form->addRow(QStringLiteral("服务器地址"), m_server);
    auto *themeRow = new QHBoxLayout;
    themeRow->addWidget(m_theme);
    themeRow->addStretch(1);
    form->addRow(QStringLiteral("主题"), themeRow);
    form->addRow(QStringLiteral("语音"), makeButtonRow({m_ttsTest}));
    form->addRow(QStringLiteral("识图模型"), m_ocrModel);
    form->addRow(QStringLiteral("组词模型"), m_wordModel);
    // Empty labels put these buttons in the field column, under the inputs.
    form->addRow(QString(), makeButtonRow({m_refreshModels}));
    form->addRow(QString(), makeButtonRow({m_save}));
    return card;
}

void SettingsPage::loadForm()
{
    const SettingsStore &settings = *m_context->settings;
    m_remember->setChecked(settings.rememberMe());
    m_station->setText(settings.station());
    m_server->setText(settings.serverAddress());
    // A change of index runs the theme handler, which applies and stores it.
    m_theme->setCurrentIndex(settings.theme() == QLatin1String("dark") ? 1 : 0);
    // The model lists may not be loaded yet; selectSaved adds a marked item for a stored choice
    // they lack.
    selectSaved(m_ocrModel, settings.ocrService(), settings.ocrModel());
    selectSaved(m_wordModel, settings.wordService(), settings.wordModel());
}

void SettingsPage::loadOcrModels(bool force)
{
    // Set before the request, so showEvent asks only once; later refreshes come from the refresh
    // button.
    m_modelsRequested = true;
    const SettingsStore &settings = *m_context->settings;
    // The stored choices are captured now and carried into the callback, so the reply re-selects
    // what was stored when the request began.
    const StoredModel ocr{settings.ocrService(), settings.ocrModel()};
    const StoredModel word{settings.wordService(), settings.wordModel()};
    // The reset drops every model item from an earlier load.
    resetModelCombo(m_ocrModel, kAutoOcrModelText);
    resetModelCombo(m_wordModel, kDefaultWordModelText);
    // The stored choices stay in the lists while the request runs, so saving
    // in the meantime keeps them.
    selectSaved(m_ocrModel, ocr.service, ocr.model);
    selectSaved(m_wordModel, word.service, word.model);

    // The callback does nothing once the page is gone.
    QPointer<SettingsPage> self(this);
    m_context->lessonOcr->requestModels(
        [self, ocr, word](Result<QList<ServiceModel>> result) {
            if (self)
                self->onModelsLoaded(result, ocr, word);
        },
        force);
}

void SettingsPage::onModelsLoaded(const Result<QList<ServiceModel>> &result,
                                  const StoredModel &ocr, const StoredModel &word)
{
    if (!result.ok) {
        // On failure the lists still hold only their first item and the stored choices; these are
        // re-selected and the error is shown.
        selectSaved(m_ocrModel, ocr.service, ocr.model);
        selectSaved(m_wordModel, word.service, word.model);
        setStatus(QStringLiteral("模型列表加载失败：%1").arg(result.error.message));
        return;
    }
    // Marked items go first, so a stored choice now on offer is matched by its real entry instead
    // of a second, unavailable one.
    dropStoredChoiceItems(m_ocrModel);
    dropStoredChoiceItems(m_wordModel);
    for (const ServiceModel &model : result.value) {
        // Incomplete entries are skipped: an empty part would read as no choice on save.
        if (model.service.isEmpty() || model.model.isEmpty())
            continue;
        const QString text = modelItemText(model);
        const QString key = modelKey(model.service, model.model);
        // Each list offers only the models that can do its job; a stored
        // choice that cannot is shown as unavailable by selectSaved.
        if (canDoJob(model, kLessonOcrJob))
            m_ocrModel->addItem(text, key);
        if (canDoJob(model, kWordsJob))
            m_wordModel->addItem(text, key);
    }
    selectSaved(m_ocrModel, ocr.service, ocr.model);
    selectSaved(m_wordModel, word.service, word.model);
    // A count of one means only the first item is there; the recognition list is checked first, so
    // when both are empty only its message shows.
    if (m_ocrModel->count() <= 1)
        setStatus(QStringLiteral("当前账号没有可用的识图模型"));
    else if (m_wordModel->count() <= 1)
        setStatus(QStringLiteral("当前账号没有可用的组词模型"));
    else
        setStatus(QStringLiteral("模型列表已更新"));
}

void SettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show fetches the models.
    if (!m_modelsRequested)
        loadOcrModels(false);
}

void SettingsPage::applyTheme(int index)
{
    const QString value = m_theme->itemData(index).toString();
    // Any value other than "dark" gives the light theme.
    Panelcraft::ThemeManager::instance()->setTheme(value == QLatin1String("dark")
                                                        ? Panelcraft::ThemeMode::Dark
                                                        : Panelcraft::ThemeMode::Light);
    m_context->settings->setTheme(value);
    // Stored at once, independent of the save button.
    m_context->settings->save();
}

void SettingsPage::save()
{
    const QString server = m_server->text().trimmed();
    if (!server.startsWith(QLatin1String("http://")) && !server.startsWith(QLatin1String("https://"))) {
        setStatus(QStringLiteral("服务器地址必须以 http:// 或 https:// 开头"));
        return;
    }
    SettingsStore &settings = *m_context->settings;
    settings.setRememberMe(m_remember->isChecked());
    settings.setStation(m_station->text().trimmed());
    settings.setServerAddress(server);
    // The first item's empty data yields two empty strings, clearing the stored choice.
    const auto [ocrService, ocrModel] = splitModelKey(m_ocrModel->currentData().toString());
    settings.setOcrService(ocrService);
    settings.setOcrModel(ocrModel);
    const auto [wordService, wordModel] = splitModelKey(m_wordModel->currentData().toString());
    settings.setWordService(wordService);
    settings.setWordModel(wordModel);
    settings.setTheme(m_theme->currentData().toString());
    settings.save();
    // The API client switches to the new address at once, without waiting for a restart.
    m_context->api->setBaseUrl(server);
    setStatus(QStringLiteral("设置已保存"));
}

void SettingsPage::testSpeech()
{
    ITtsService *tts = m_context->tts.get();
    if (!tts->isAvailable()) {
        setStatus(QStringLiteral("语音不可用：%1").arg(tts->statusText()));
        return;
    }
    // Set first: the outcome may be known before speakThen returns.
    setStatus(kSpeechTestRunning);
    QPointer<SettingsPage> self(this);
    tts->speakThen(kSpeechTestText, [self](SpeechOutcome outcome) {
        if (self)
            self->onSpeechTestEnded(outcome);
    });
}

void SettingsPage::onSpeechTestEnded(SpeechOutcome outcome)
{
    if (m_status->text() != kSpeechTestRunning)
        return; // something newer is on show
    switch (outcome) {
    case SpeechOutcome::Spoken:
        setStatus(QStringLiteral("试听完成：已朗读“%1”").arg(kSpeechTestText));
        break;
    case SpeechOutcome::Interrupted:
        setStatus(QStringLiteral("试听已中断"));
        break;
    case SpeechOutcome::Failed: {
        // The service's status text gives the reason; a generic engine error text stands in when
        // it is empty.
        const QString reason = m_context->tts->statusText();
        setStatus(QStringLiteral("语音不可用：%1")
                      .arg(reason.isEmpty() ? QStringLiteral("语音引擎错误") : reason));
        break;
    }
    }
}

void SettingsPage::confirmLogout()
{
    // Only an explicit Yes logs out; the window's reaction comes through the service's loggedOut
    // signal.
    if (askQuestion(this, QStringLiteral("退出登录"), QStringLiteral("确定退出当前账号吗？"),
                    QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        m_context->auth->logout();
}

void SettingsPage::setStatus(const QString &text)
{
    // The one place status text is set; onSpeechTestEnded compares against what was last put here.
    m_status->setText(text);
}

} // namespace bw
