#pragma once

#include "core/Result.h"
#include "net/ApiTypes.h"

#include "speech/ITtsService.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace bw {

struct AppContext;

// Page 3 of the main window: remember flag, station, server address, theme,
// the AI models for lesson recognition and word generation, the speech test,
// sign-out, and where the program keeps its files. The theme applies at
// once; everything else is stored by the save button.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(AppContext *context, QWidget *parent = nullptr);

    // Fills the form from the stored settings, dropping unsaved edits.
    void loadForm();
    // Refills both model lists from the server; force skips the cached list.
    void loadOcrModels(bool force);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // A stored service and model, as read when a model request starts.
    struct StoredModel {
        QString service;
        QString model;
    };

    QWidget *buildForm();
    void applyTheme(int index);
    void save();
    void testSpeech();
    void onSpeechTestEnded(SpeechOutcome outcome);
    void confirmLogout();
    void onModelsLoaded(const Result<QList<ServiceModel>> &result, const StoredModel &ocr,
                        const StoredModel &word);
    void setStatus(const QString &text);

    AppContext *m_context;
    bool m_modelsRequested = false;
    QCheckBox *m_remember = nullptr;
    QLineEdit *m_station = nullptr;
    QLineEdit *m_server = nullptr;
    QComboBox *m_theme = nullptr;
    QPushButton *m_ttsTest = nullptr;
    QComboBox *m_ocrModel = nullptr;
    QComboBox *m_wordModel = nullptr;
    QPushButton *m_refreshModels = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace bw
