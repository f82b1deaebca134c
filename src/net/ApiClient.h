#pragma once

#include "net/IApiClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QHash>
#include <QSet>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace bw {

// Extra request headers: name → value, set in order (a repeated name keeps
// the last value).
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Time limits of the requests, in milliseconds.
inline constexpr int kShortRequestLimitMs = 30000;  // login, book list, model list
inline constexpr int kSaveRequestLimitMs = 60000;   // saving the book list
inline constexpr int kAiRequestLimitMs = 120000;    // text chat, word building

// The HTTP client of the server. Every request carries the session headers,
// has its own time limit, and completes through its callback exactly once,
// from the event loop. Nothing here is logged.
class ApiClient : public QObject, public IApiClient {
    Q_OBJECT
    Q_INTERFACES(bw::IApiClient)

public:
    using ReplyHandler = std::function<void(Result<QByteArray>)>;

    explicit ApiClient(const QString &baseUrl, QObject *parent = nullptr);
    // Pending requests are dropped without calling back: their callers are
    // gone by the time the client is.
    ~ApiClient() override;

    void setSession(const Session &session) override;
    void setBaseUrl(const QString &url) override;
    QString baseUrl() const override;

    void login(const QString &userName, const QString &password, const QString &station,
               Callback<LoginInfo> callback) override;
    void getBooks(Callback<QByteArray> callback) override;
    void saveBooks(const QList<Book> &books, Callback<bool> callback) override;

    void chat(const QString &systemPrompt, const QString &userPrompt,
              Callback<QString> callback) override;
    void generateWords(const QString &context, const QStringList &chars, const QString &service,
                       const QString &model, Callback<QString> callback) override;
    void chatWithImages(const QString &systemPrompt, const QString &userPrompt,
                        const QStringList &images, const ChatOptions &options,
                        Callback<QString> callback) override;
    void getServiceModels(Callback<QList<ServiceModel>> callback) override;

    void abortImageRequests() override;
    void abortAll() override;

    const Session &session() const { return m_session; }
    // The model the text chat uses; chosen by its fallback, empty otherwise.
    QString chatService() const { return m_chatService; }
    QString chatModel() const { return m_chatModel; }
    int pendingCount() const { return int(m_pending.size()); }

    QNetworkRequest buildRequest(const QString &path, const HeaderList &extraHeaders = {}) const;
    void getJson(const QString &path, int limitMs, ReplyHandler handler);
    void postJson(const QString &path, const QJsonObject &body, const HeaderList &extraHeaders,
                  int limitMs, ReplyHandler handler);

private:
    void trackReply(QNetworkReply *reply, int limitMs, ReplyHandler handler, bool isImageChat);
    void finishReply(QNetworkReply *reply);
    void chatWithModel(const QString &systemPrompt, const QString &userPrompt,
                       Callback<QString> callback, bool retry);
    void clearChatModel();

    QNetworkAccessManager *m_network;
    Session m_session;
    QString m_baseUrl;
    QString m_chatService;
    QString m_chatModel;
    struct PendingReply {
        ReplyHandler handler;
        QTimer *timer = nullptr;
    };
    QHash<QNetworkReply *, PendingReply> m_pending;
    QSet<QNetworkReply *> m_pendingImageChats;
};

// Percent-encodes the UTF-8 bytes of a header value; only A–Z, a–z, 0–9 and
// "-._~" stay as they are.
QByteArray percentEncodedHeader(const QString &value);

} // namespace bw
