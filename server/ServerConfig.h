#pragma once

#include "core/Result.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace bw::server {

// How repeated wrong logins are slowed down. After the free failures, every
// further failure locks the name (or address) for baseDelayMs, doubled with
// each failure up to maxDelayMs. Counts are forgotten after a quiet spell.
struct BackoffSettings {
    int freeFailures = 3;
    int addressFreeFailures = 20;
    qint64 baseDelayMs = 1000;
    qint64 maxDelayMs = 60000;
    qint64 forgetAfterSeconds = 900;
};

struct ModelConfig {
    QString name;
    QString showName;
    double priceRate = 0;
    bool isViewer = false;
};

// An upstream AI service: an OpenAI-compatible chat-completion endpoint.
// The API key is never in the file: apiKeyEnv names the environment
// variable that holds it (empty: the service takes no key).
struct ServiceConfig {
    QString name;
    QString baseUrl; // e.g. "https://ai.example.org/v1"; "/chat/completions" is appended
    QString apiKeyEnv;
    int timeoutSeconds = 110;
    QList<ModelConfig> models;

    const ModelConfig *model(const QString &modelName) const;
};

// The built-in offline text recognition. At most maxRunning sets of pictures are
// read at once; up to maxWaiting more wait for a free reader, each for at
// most waitSeconds, and later ones are refused as busy.
struct OcrSettings {
    bool enabled = true;
    int maxRunning = 2;
    int maxWaiting = 4;
    int waitSeconds = 30;
    QString tessdata; // folder of chi_sim.traineddata; empty: Tesseract's own
};

// Where the server keeps its data: SQLite in the data folder, or a
// PostgreSQL database that several servers may share.
struct DatabaseConfig {
    QString type = QStringLiteral("sqlite"); // or "postgresql"
    QString host = QStringLiteral("127.0.0.1");
    int port = 5432;
    QString name = QStringLiteral("brushwise");
    QString user = QStringLiteral("brushwise");
    QString passwordEnv; // the environment variable holding the password, if any

    bool isPostgres() const { return type == QLatin1String("postgresql"); }
};

struct ServerConfig {
    QString listen = QStringLiteral("127.0.0.1:8080");
    qint64 tokenLifetimeSeconds = 30LL * 24 * 3600;
    qint64 maxBodyBytes = 16LL * 1024 * 1024;
    // All request bodies held in memory at once, over all connections.
    qint64 maxBufferedBytes = 32LL * 1024 * 1024;
    // Ready book list replies kept in memory.
    qint64 replyCacheBytes = 32LL * 1024 * 1024;
    bool registration = false;
    // Posts of the registration form allowed per client address and window.
    int registrationAttempts = 10;
    qint64 registrationWindowSeconds = 600;
    int historyVersions = 20;
    int threads = 0;      // threads serving connections; 0: one per processor core
    int loginThreads = 0; // threads hashing passwords; 0: one per two cores
    int maxConnections = 0; // 0: as many as the descriptor limit allows
    qint64 headerTimeoutMs = 10000;
    qint64 bodyTimeoutMs = 15000;
    qint64 idleTimeoutMs = 30000;
    BackoffSettings backoff;
    DatabaseConfig database;
    OcrSettings ocr;
    QList<ServiceConfig> services;

    const ServiceConfig *service(const QString &name) const;
};

inline constexpr int kMinHistoryVersions = 20;

// The built-in services, each with one model: the offline word engine and
// the offline text recognition. Configured services may not take their names.
inline const QString kDictionaryService = QStringLiteral("本地词典");
inline const QString kDictionaryModel = QStringLiteral("dictionary");
inline const QString kOcrService = QStringLiteral("本地识别");
inline const QString kOcrModel = QStringLiteral("tesseract-chi_sim");
// The jobs a model list says a model is offered for.
inline const QString kWordsJob = QStringLiteral("words");
inline const QString kLessonOcrJob = QStringLiteral("lessonOcr");
inline const QString kChatJob = QStringLiteral("chat");
QStringList builtInServiceNames();

// Reads a configuration file (JSON object). Missing members keep their
// defaults; unknown members and wrong types are errors, so that a typo never
// goes unnoticed.
Result<ServerConfig> loadServerConfig(const QString &path);
Result<ServerConfig> serverConfigFromJson(const QJsonObject &object);

struct ListenAddress {
    QHostAddress address;
    quint16 port = 0;
    QString host; // as written, for messages and the printed URL
};

// "HOST:PORT", "[IPv6]:PORT"; HOST may be "localhost".
Result<ListenAddress> parseListenAddress(const QString &text);

// "http://HOST:PORT/" with IPv6 hosts in brackets.
QString listenUrl(const ListenAddress &address, quint16 port);

} // namespace bw::server
