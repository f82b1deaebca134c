// The companion server's HTTP layer under misuse, seen from outside: bodies
// refused on their headers, the shared bound on buffered bodies, time-outs
// of slow or idle connections, running short of descriptors, malformed
// requests, keep-alive rules, chunked bodies and stopping with saves in
// flight.

#include "ServerHarness.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>
#include <vector>

using namespace bw::test;

namespace {

// Builds a raw HTTP/1.1 request with a fixed Host line; each extra header must already end in
// CRLF. A POST always gets a Content-Length, so a POST with no body carries "Content-Length: 0",
// which the stalled-body row of the time-out data rewrites.
QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &headers = {},
                   const QByteArray &body = {})
{
    QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
    if (!body.isEmpty() || method == "POST")
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

// Gives a complete header line ending in CRLF, so it can be joined straight into a request head or
// into the headers argument of request().
QByteArray bearerLine(const QString &token)
{
    return "Authorization: Bearer " + token.toLatin1() + "\r\n";
}

} // namespace

// Drives the server over raw sockets. Most cases share one server started once in initTestCase.
// The descriptor and stop-signal cases each start their own, because they change limits or end the
// process.
class TestServerHttp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_server.reset(); }
    void unauthenticatedBodyIsRefusedOnItsHeaders();
    void bufferedBodiesShareOneBound();
    void slowConnectionsTimeOut_data();
    void slowConnectionsTimeOut();
    void servesWhenDescriptorsRunShort();
    void malformedRequestsAreRefused_data();
    void malformedRequestsAreRefused();
    void connectionCloseAndHttp10AreHonoured();
    void chunkedBodyAndExpectContinue();
    void sigtermFinishesSavesInFlight();

private:
    // One account "alice" on a server with short time-outs and a small body
    // bound, shared by the quick cases.
    std::unique_ptr<ServerHarness> m_server;
    // Bearer token issued to alice in initTestCase; the shared cases need it for every
    // authenticated request.
    QString m_token;
};

void TestServerHttp::initTestCase()
{
    // A non-empty problem string means no usable database; it becomes the skip message and the
    // whole class is skipped.
    if (const QString problem = ServerHarness::postgresProblem(); !problem.isEmpty())
        QSKIP(qPrintable(problem));
    m_server = std::make_unique<ServerHarness>();
    // Timeouts of 600 ms keep the time-out cases short. The 1 MiB body bound admits one near-1 MiB
    // body, and the 1.5 MiB shared bound (1572864 bytes) admits one such body but not two at once.
    m_server->setConfig({{"headerTimeoutMs", 600}, {"bodyTimeoutMs", 600}, {"idleTimeoutMs", 600},
                         {"maxBodyBytes", 1024 * 1024}, {"maxBufferedBytes", 1536 * 1024}});
    QVERIFY(m_server->addUser("alice", "pw"));
    QVERIFY(m_server->start());
    HttpClient http(m_server->baseUrl());
    m_token = http.login("alice", "pw");
    QVERIFY(!m_token.isEmpty());
}

void TestServerHttp::unauthenticatedBodyIsRefusedOnItsHeaders()
{
    // The announced body never comes: the answer must not wait for it.
    std::vector<std::unique_ptr<RawConnection>> attackers;
    // Each connection announces 1048575 bytes, one under maxBodyBytes, so size cannot be the
    // reason for refusal. It then sends only 1000. Twenty bodies of that size would far exceed the
    // shared bound if the server waited to buffer them.
    for (int i = 0; i < 20; ++i) {
        attackers.push_back(std::make_unique<RawConnection>(m_server->port()));
        QVERIFY(attackers.back()->send("POST /Scrivo/SaveBook HTTP/1.1\r\nHost: x\r\n"
                                       "Content-Length: 1048575\r\n\r\n" + QByteArray(1000, '{')));
    }
    for (auto &attacker : attackers) {
        // Connection: close is required because the announced body is still unread on the wire, so
        // the connection cannot be reused.
        const RawResponse refused = attacker->readResponse(5000);
        QCOMPARE(refused.status, 401);
        QCOMPARE(refused.header("Connection"), QByteArray("close"));
    }
    RawConnection wrongToken(m_server->port());
    // A 64-character token that login never issued is refused the same way as no token at all.
    QVERIFY(wrongToken.send("POST /Scrivo/SaveBook HTTP/1.1\r\n" + bearerLine(QString(64, 'f'))
                            + "Content-Length: 1048575\r\n\r\n"));
    QCOMPARE(wrongToken.readResponse(5000).status, 401);
    // Larger than any body may be: refused before the token is even looked at.
    RawConnection huge(m_server->port());
    // 999999999999 exceeds maxBodyBytes, so the answer is 413 even though the token is valid.
    QVERIFY(huge.send("POST /Scrivo/SaveBook HTTP/1.1\r\n" + bearerLine(m_token)
                      + "Content-Length: 999999999999\r\n\r\n"));
    QCOMPARE(huge.readResponse(5000).status, 413);
    // Logins carry small bodies only.
    RawConnection bigLogin(m_server->port());
    // 100000 bytes is well under maxBodyBytes, so this 413 shows that the login route has a
    // smaller bound of its own. No Host line is sent here.
    QVERIFY(bigLogin.send("POST /Login/v2 HTTP/1.1\r\nContent-Length: 100000\r\n\r\n"));
    QCOMPARE(bigLogin.readResponse(5000).status, 413);
}

void TestServerHttp::bufferedBodiesShareOneBound()
{
    // 1.5 MB for all bodies together: a second 1 MB body waits until the
    // first one is done, then goes through.
    const QByteArray body = bookListBody({QString(300 * 1024, QChar(0x4e66))});
    QVERIFY(body.size() > 800 * 1024 && body.size() < 1024 * 1024);
    const QByteArray head = "POST /Scrivo/SaveBook HTTP/1.1\r\n" + bearerLine(m_token)
                            + "Content-Type: application/json\r\nContent-Length: "
                            + QByteArray::number(body.size()) + "\r\n\r\n";
    RawConnection first(m_server->port());
    // Only 1000 bytes go out at first, so the first body stays in progress while holding its
    // share. The wait lets the server read its headers before the second connection arrives.
    QVERIFY(first.send(head + body.left(1000)));
    QTest::qWait(100);
    RawConnection second(m_server->port());
    QVERIFY(second.send(head + body));
    // No answer within 300 ms, not even a refusal: the second body is held back rather than
    // rejected.
    QVERIFY(!second.hasDataWithin(300));
    // Completing the first body ends its claim on the shared bound, which is what lets the second
    // save through afterwards.
    QVERIFY(first.send(body.mid(1000)));
    QCOMPARE(first.readResponse().status, 200);
    QCOMPARE(second.readResponse().status, 200);
}

void TestServerHttp::slowConnectionsTimeOut_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("status"); // 0: closed without an answer
    QTest::newRow("nothing sent") << QByteArray() << 0;
    // The 404 comes at once; the close afterwards is the idle time-out of a kept-alive connection.
    QTest::newRow("idle after an answer") << request("GET", "/no/such/page") << 404;
    QTest::newRow("head never finished") << QByteArray("GET /Scrivo/GetBooks HTTP/1.1\r\nHost: x\r\n") << 408;
    // The 11 bytes sent fall 39 short of the announced 50, so the request stalls mid-body and the
    // body time-out answers 408.
    QTest::newRow("body stalls") << request("POST", "/Login/v2").replace("Content-Length: 0", "Content-Length: 50")
                                    + "{\"UserName\"" << 408;
}

void TestServerHttp::slowConnectionsTimeOut()
{
    QFETCH(QByteArray, sent);
    QFETCH(int, status);
    RawConnection connection(m_server->port());
    QVERIFY(connection.isConnected());
    if (!sent.isEmpty())
        QVERIFY(connection.send(sent));
    QElapsedTimer timer;
    timer.start();
    // The timer starts after sending, so the elapsed time covers both the answer and the close.
    if (status != 0)
        QCOMPARE(connection.readResponse(5000).status, status);
    QVERIFY(connection.waitForClose(5000));
    // 300 ms is half the configured 600 ms, leaving slack for timer granularity while still
    // catching an early close.
    QVERIFY2(timer.elapsed() >= 300, "closed before the time-out");
}

void TestServerHttp::servesWhenDescriptorsRunShort()
{
    ServerHarness server;
    // A 60 s header time-out means the half-sent requests below are not reaped by time during the
    // test. Serving must go on under descriptor pressure alone.
    server.setDescriptorLimit(128);
    server.setConfig({{"headerTimeoutMs", 60000}});
    QVERIFY(server.addUser("alice", "pw"));
    QVERIFY(server.start());
    const QString token = HttpClient(server.baseUrl()).login("alice", "pw");
    QVERIFY(!token.isEmpty());

    // Far more never-finished requests than the server has descriptors.
    std::vector<std::unique_ptr<RawConnection>> idle;
    // 300 connections against a limit of 128. Each sends only a request line with no ending blank
    // line. Send results are not checked, since some connections may already be refused.
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.port()));
        idle.back()->send("GET /Scrivo/GetBooks HTTP/1.1\r\n");
    }
    // Three fresh connections each need a 200 within 5 s while the idle ones are still open.
    for (int attempt = 0; attempt < 3; ++attempt) {
        RawConnection real(server.port());
        QVERIFY(real.send(request("GET", "/Scrivo/GetBooks", bearerLine(token))));
        QCOMPARE(real.readResponse(5000).status, 200);
    }
}

void TestServerHttp::malformedRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    const QByteArray post = "POST /Login/v2 HTTP/1.1\r\nHost: x\r\n";
    QTest::newRow("unknown transfer coding") << post + "Transfer-Encoding: xchunked\r\n\r\n" << 501;
    QTest::newRow("chunked and length") << post + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n" << 400;
    // QByteArrayLiteral keeps the embedded NUL; building from a plain C string would stop at it.
    QTest::newRow("NUL in a header name") << QByteArrayLiteral("GET / HTTP/1.1\r\nX-A\0b: 1\r\n\r\n") << 400;
    QTest::newRow("CR in a header name") << QByteArray("GET / HTTP/1.1\r\nX-A\rb: 1\r\n\r\n") << 400;
    QTest::newRow("NUL in a value") << QByteArrayLiteral("GET / HTTP/1.1\r\nX-A: \0\r\n\r\n") << 400;
    QTest::newRow("space before colon") << QByteArray("GET / HTTP/1.1\r\nHost : x\r\n\r\n") << 400;
    QTest::newRow("folded line") << QByteArray("GET / HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n") << 400;
    QTest::newRow("two lengths") << post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}" << 400;
    QTest::newRow("length not a number") << post + "Content-Length: 2x\r\n\r\n{}" << 400;
    QTest::newRow("broken chunk") << post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n" << 400;
    // The HTTP/2 connection preface and an HTTP/3 request line are answered with 505 rather than
    // parsed.
    QTest::newRow("HTTP/2 preface") << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") << 505;
    QTest::newRow("HTTP/3") << QByteArray("GET / HTTP/3.0\r\n\r\n") << 505;
    QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << 400;
    // A header of about 70 KiB gives 431, so the head bound lies below that size.
    QTest::newRow("head too large") << "GET / HTTP/1.1\r\nX-A: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n" << 431;
    // Any expectation other than 100-continue is refused with 417.
    QTest::newRow("unknown expectation") << post + "Expect: magic\r\nContent-Length: 2\r\n\r\n{}" << 417;
}

void TestServerHttp::malformedRequestsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    RawConnection connection(m_server->port());
    QVERIFY(connection.send(bytes));
    const RawResponse response = connection.readResponse(5000);
    QCOMPARE(response.status, status);
    // Every refusal carries a JSON body with a non-empty message and is followed by a close.
    QVERIFY(!response.json().value("message").toString().isEmpty());
    QVERIFY(connection.waitForClose(5000));
}

void TestServerHttp::connectionCloseAndHttp10AreHonoured()
{
    const QByteArray auth = bearerLine(m_token);
    // Keep-alive: a pipeline of two requests, answered in order on one connection.
    RawConnection kept(m_server->port());
    // Both requests go out in one write. The data array in the second answer shows that the
    // answers came back in order.
    QVERIFY(kept.send(request("GET", "/Scrivo/GetBooks", auth) + request("GET", "/AI/v2/GetServiceModel", auth)));
    const RawResponse books = kept.readResponse();
    const RawResponse models = kept.readResponse();
    QCOMPARE(books.status, 200);
    QCOMPARE(models.status, 200);
    QVERIFY(models.json().value("data").isArray());
    // An HTTP/1.1 keep-alive answer carries no Connection header, and the connection stays open
    // past 200 ms.
    QVERIFY(books.header("Connection").isEmpty());
    QVERIFY(!kept.waitForClose(200));

    RawConnection closing(m_server->port());
    QVERIFY(closing.send(request("GET", "/Scrivo/GetBooks", auth + "Connection: close\r\n")));
    QCOMPARE(closing.readResponse().header("Connection"), QByteArray("close"));
    QVERIFY(closing.waitForClose(2000));

    RawConnection http10(m_server->port());
    // HTTP/1.0 without keep-alive, and with no Host line, is answered and then closed.
    QVERIFY(http10.send("GET /Scrivo/GetBooks HTTP/1.0\r\n" + auth + "\r\n"));
    QCOMPARE(http10.readResponse().status, 200);
    QVERIFY(http10.waitForClose(2000));

    RawConnection http10KeepAlive(m_server->port());
    // HTTP/1.0 that asks for keep-alive gets the header echoed back and stays open.
    QVERIFY(http10KeepAlive.send("GET /Scrivo/GetBooks HTTP/1.0\r\nConnection: keep-alive\r\n" + auth + "\r\n"));
    QCOMPARE(http10KeepAlive.readResponse().header("Connection"), QByteArray("keep-alive"));
    QVERIFY(!http10KeepAlive.waitForClose(200));
}

void TestServerHttp::chunkedBodyAndExpectContinue()
{
    const QByteArray body = bookListBody({QStringLiteral("分块")});
    QByteArray chunked;
    // Each piece is at most 100 bytes, and its size is written in hex with an extension the server
    // must skip. A full piece becomes "64;note=1".
    for (qsizetype at = 0; at < body.size(); at += 100) {
        const QByteArray piece = body.mid(at, 100);
        chunked += QByteArray::number(piece.size(), 16) + ";note=1\r\n" + piece + "\r\n";
    }
    // The zero-size chunk ends the body, and a trailer field follows that must be accepted.
    chunked += "0\r\nX-Trailer: 1\r\n\r\n";
    RawConnection connection(m_server->port());
    QVERIFY(connection.send("POST /Scrivo/SaveBook HTTP/1.1\r\n" + bearerLine(m_token)
                            + "Transfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n"));
    // The interim 100 answer has to arrive before any body byte is sent.
    QCOMPARE(connection.readResponse(5000).status, 100);
    QVERIFY(connection.send(chunked));
    QCOMPARE(connection.readResponse().status, 200);
    // The same connection is reused after the chunked body, and the save is read back to check
    // that the chunks were reassembled.
    QVERIFY(connection.send(request("GET", "/Scrivo/GetBooks", bearerLine(m_token))));
    const RawResponse books = connection.readResponse();
    QCOMPARE(books.json().value("data").toObject().value("Books").toArray().at(0).toObject().value("BooksName").toString(),
             QStringLiteral("分块"));
}

void TestServerHttp::sigtermFinishesSavesInFlight()
{
    ServerHarness server;
    QVERIFY(server.addUser("alice", "pw"));
    QVERIFY(server.start());
    const QString token = HttpClient(server.baseUrl()).login("alice", "pw");
    QVERIFY(!token.isEmpty());

    // Every save but its last byte is sent before the signal.
    constexpr int kSaves = 4;
    std::vector<std::unique_ptr<RawConnection>> saves;
    std::vector<QByteArray> bodies;
    // Each body is kept so its last byte can be sent after the signal. chopped(1) leaves every
    // save one byte short of its Content-Length.
    for (int i = 0; i < kSaves; ++i) {
        bodies.push_back(bookListBody({QStringLiteral("书")}, QString::number(i)));
        saves.push_back(std::make_unique<RawConnection>(server.port()));
        QVERIFY(saves.back()->send("POST /Scrivo/SaveBook HTTP/1.1\r\n" + bearerLine(token)
                                   + "Content-Length: " + QByteArray::number(bodies.back().size()) + "\r\n\r\n"
                                   + bodies.back().chopped(1)));
    }
    // This connection sends nothing, so it has no request in progress when the signal arrives.
    RawConnection idle(server.port());
    QTest::qWait(200);
    // The stop signal arrives while all four saves are waiting on their last byte.
    server.terminate();
    QVERIFY(idle.waitForClose(5000)); // nothing in progress there: closed at once
    for (int i = 0; i < kSaves; ++i) {
        // Completing a body after the signal still gets a 200, but with Connection: close, so no
        // further requests are accepted on it.
        QVERIFY(saves[i]->send(bodies[i].right(1)));
        const RawResponse saved = saves[i]->readResponse();
        QCOMPARE(saved.status, 200);
        QCOMPARE(saved.header("Connection"), QByteArray("close"));
    }
    QVERIFY(server.waitForExit());
    // Every save reached the database.
    const CliResult history = server.run({"history", "--data-dir", server.dataDir(), "alice"});
    QCOMPARE(history.out.count(QStringLiteral("版本")), kSaves);
}

QTEST_GUILESS_MAIN(TestServerHttp)
#include "tst_server_http.moc"
