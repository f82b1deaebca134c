#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace bw {

// Who is signed in. The empty session means nobody.
struct Session {
    QString userName;
    QString token;
    QString station;

    friend bool operator==(const Session &, const Session &) = default;
};

// The outcome of a successful login.
struct LoginInfo {
    QString userName;   // as the server spells it; may be empty
    QString token;      // never empty in a successful result
    QString expireTime; // carried along, not interpreted
    QString station;    // the station sent with the request
};

// One usable model of one AI service.
struct ServiceModel {
    QString service;
    QString model;
    QString showName;
    double priceRate = 0; // 0 = free
    bool isViewer = false; // accepts images
    // The jobs the server offers the model for (kWordsJob, kLessonOcrJob,
    // kChatJob); empty when its list does not say.
    QStringList jobs;

    friend bool operator==(const ServiceModel &, const ServiceModel &) = default;
};

// The jobs a model list names under "jobs".
inline const QString kWordsJob = QStringLiteral("words");         // 组词 (AI/v2/ScrivoWords)
inline const QString kLessonOcrJob = QStringLiteral("lessonOcr"); // reading textbook pages
inline const QString kChatJob = QStringLiteral("chat");           // text chat

// Whether the model can do the job. A list that names no jobs leaves every
// model able to do any job, except that reading pages takes a model that
// accepts images.
inline bool canDoJob(const ServiceModel &model, const QString &job)
{
    if (job == kLessonOcrJob && !model.isViewer)
        return false;
    return model.jobs.isEmpty() || model.jobs.contains(job);
}

// Options of an image chat.
struct ChatOptions {
    QString service;
    QString model;
    std::int32_t forceLimit = 0;   // "Y-ForceLimit" when > 0
    std::int32_t forceThink = -1;  // "Y-ForceThink" when >= 0
    std::int32_t timeoutMs = 120000;
    QString path = QStringLiteral("AI/v2/Chat");
};

} // namespace bw
