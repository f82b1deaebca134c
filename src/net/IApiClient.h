#pragma once

#include "core/Result.h"
#include "core/Textbook.h"
#include "net/ApiTypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace bw {

// The server's client as every other part sees it. Every operation completes
// through its callback exactly once, from the event loop.
class IApiClient {
public:
    virtual ~IApiClient() = default;

    virtual void setSession(const Session &session) = 0;
    virtual void setBaseUrl(const QString &url) = 0;
    virtual QString baseUrl() const = 0;

    virtual void login(const QString &userName, const QString &password, const QString &station,
                       Callback<LoginInfo> callback) = 0;
    virtual void getBooks(Callback<QByteArray> callback) = 0;
    virtual void saveBooks(const QList<Book> &books, Callback<bool> callback) = 0;

    virtual void chat(const QString &systemPrompt, const QString &userPrompt,
                      Callback<QString> callback) = 0;
    virtual void generateWords(const QString &context, const QStringList &chars,
                               const QString &service, const QString &model,
                               Callback<QString> callback) = 0;
    virtual void chatWithImages(const QString &systemPrompt, const QString &userPrompt,
                                const QStringList &images, const ChatOptions &options,
                                Callback<QString> callback) = 0;
    virtual void getServiceModels(Callback<QList<ServiceModel>> callback) = 0;

    virtual void abortImageRequests() = 0;
    virtual void abortAll() = 0;
};

} // namespace bw

// A meta-object cast to "IApiClient" answers with the interface.
Q_DECLARE_INTERFACE(bw::IApiClient, "IApiClient")
