#pragma once

#include "ai/ILessonOcrService.h"

#include <QObject>
#include <QStringList>

namespace bw {

class IApiClient;
class SettingsStore;

// The instruction sent with every recognition; it ends with the JSON
// template whose keys the draft parser reads first.
extern const QString OCR_SYSTEM_PROMPT;

inline constexpr qsizetype kMaxOcrUploadBytes = 9'437'184;

class LessonOcrService : public QObject, public ILessonOcrService {
    Q_OBJECT
public:
    // api and settings are not owned; settings may be null.
    LessonOcrService(IApiClient *api, SettingsStore *settings, QObject *parent = nullptr);
    ~LessonOcrService() override;

    void recognize(const QList<LessonOcrSource> &sources,
                   Callback<LessonOcrDraft> callback) override;
    void cancel() override;
    QString lastModelLabel() const override;
    void requestModels(Callback<QList<ServiceModel>> callback, bool force) override;

private:
    void resolveModel(Callback<ServiceModel> callback);
    Result<ServiceModel> pickFromLoadedModels() const;
    void continueWithModel(const Result<ServiceModel> &resolved,
                           const QList<LessonOcrSource> &sources, int generation,
                           Callback<LessonOcrDraft> callback);
    void sendOcrRequest(const ServiceModel &model, const QStringList &images, int tokenLimit,
                        bool retry, int generation, Callback<LessonOcrDraft> callback);

    IApiClient *m_api = nullptr;
    SettingsStore *m_settings = nullptr;
    QList<ServiceModel> m_models;
    bool m_modelsLoaded = false;
    int m_generation = 0;
    QString m_modelLabel;
};

} // namespace bw
