#pragma once

// A scriptable HTTP/1.1 server on 127.0.0.1 for tests that need a real peer.
//
//   bw::test::HttpTestServer server;
//   QVERIFY(server.listen());                        // random free port
//   server.setRoute("POST", "/Login/v2",
//                   bw::test::HttpReply::json(R"({"token":"t"})"));
//   server.setRoute("GET", "/slow", {.status = 200, .body = "x", .delayMs = 500});
//   server.setRoute("POST", "/AI/v2/Chat", bw::test::HttpReply::held());  // until releaseHeld()
//   server.setHandler("POST", "/echo", [](const bw::test::RecordedRequest &r) {
//       return bw::test::HttpReply::json(r.body);
//   });
//   bw::ApiClient client(server.baseUrl());          // "http://127.0.0.1:<port>/"
//   ... run the client ...
//   QVERIFY(server.waitForRequests(1));
//   const auto request = server.lastRequest();       // method, path, headers, body
//   QCOMPARE(request.header("Y-Username"), "%E5%BC%A0%E4%B8%89");
//
// Routes are matched on method and path (the request target without its
// query); the method "*" matches any method. Unmatched requests get the
// fallback reply (404 with an empty body unless set). Every request is
// recorded before it is answered. Everything runs on the thread that owns
// the server, so the test's event loop (QSignalSpy::wait, QTRY_*, qWaitFor)
// must turn for requests to be served.

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace bw::test {

using RawHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpReply {
    int status = 200;
    RawHeaders headers{};  // sent as given; Content-Length is always added
    QByteArray body{};
    int delayMs = 0;       // wait this long before answering
    bool hold = false;     // keep the reply until releaseHeld()
    bool dropConnection = false; // close the connection without any answer
    QByteArray raw{};      // when set, sent verbatim instead of a built reply

    static HttpReply json(const QByteArray &body, int status = 200);
    static HttpReply text(const QByteArray &body, int status = 200,
                          const QByteArray &contentType = "text/plain; charset=utf-8");
    static HttpReply held(const QByteArray &body = "{}", int status = 200);
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target;   // as sent, with query
    QByteArray path;     // target without query
    RawHeaders headers;  // in the order received
    QByteArray body{};

    // Header lookups ignore the case of the name; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

class HttpTestServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<HttpReply(const RecordedRequest &)>;

    explicit HttpTestServer(QObject *parent = nullptr);
    ~HttpTestServer() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>/"

    void setRoute(const QByteArray &method, const QByteArray &path, const HttpReply &reply);
    void setHandler(const QByteArray &method, const QByteArray &path, Handler handler);
    // Successive requests get successive replies; the last one repeats.
    void setSequence(const QByteArray &method, const QByteArray &path, QList<HttpReply> replies);
    void removeRoute(const QByteArray &method, const QByteArray &path);
    void setFallback(const HttpReply &reply);

    QList<RecordedRequest> requests() const { return m_requests; }
    RecordedRequest lastRequest() const;
    int requestCount() const { return int(m_requests.size()); }
    int requestCount(const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }
    // Turns the event loop until at least `count` requests have been recorded.
    bool waitForRequests(int count, int timeoutMs = 5000);

    // Replies held back (HttpReply::hold), on connections still open.
    int heldCount() const;
    void releaseHeld();
    // Drops every connection; held and delayed replies are discarded.
    void closeAllConnections();

signals:
    void requestReceived(const bw::test::RecordedRequest &request);

private:
    struct Connection;
    struct Route {
        Handler handler;
        QList<HttpReply> sequence;
        int next = 0;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void processBuffer(QTcpSocket *socket);
    HttpReply replyFor(const RecordedRequest &request);
    void scheduleReply(QTcpSocket *socket, const HttpReply &reply);
    void sendReply(QTcpSocket *socket, const HttpReply &reply);
    static QByteArray routeKey(const QByteArray &method, const QByteArray &path);

    QTcpServer *m_server;
    QHash<QByteArray, Route> m_routes;
    HttpReply m_fallback;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, Connection *> m_connections;
};

} // namespace bw::test

Q_DECLARE_METATYPE(bw::test::RecordedRequest)
