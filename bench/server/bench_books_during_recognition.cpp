// Book requests while the offline recognition reads pages: the real server
// program in a temporary folder, an account with 20 books, and GetBooks
// requests one after the other on one connection, first on an idle server,
// then while four recognitions of a lesson page are kept in flight (each
// answered one is sent again). Prints the latency percentiles of both runs
// and how long a page took under that load.
//
// usage: bench_books_during_recognition [REQUESTS]

#include "LessonPages.h"
#include "ServerHarness.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>

using namespace bw::test;

namespace {

// The number of recognition requests kept open at once while the loaded GetBooks run is timed.
constexpr int kRecognitionsInFlight = 4;

struct Percentiles {
    double p50 = 0, p90 = 0, p99 = 0, max = 0;
};

// values is taken by copy, so sorting leaves the caller's list alone. The index is floor(fraction
// × size), capped at size − 1. With 1000 values, p50, p90 and p99 read indices 500, 900 and 990.
// An empty list gives index −1, which QList::value answers with 0, so every figure is 0.
Percentiles percentiles(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&values](double fraction) {
        return values.value(std::min<qsizetype>(values.size() - 1, qsizetype(fraction * double(values.size()))));
    };
    return {at(0.5), at(0.9), at(0.99), values.isEmpty() ? 0 : values.last()};
}

// Sorts a copy through percentiles and prints the count and the four figures on one aligned line.
void print(const char *label, const QList<double> &millis)
{
    const Percentiles p = percentiles(millis);
    std::printf("%-34s %5lld requests  p50 %7.2f ms  p90 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", label,
                qint64(millis.size()), p.p50, p.p90, p.p99, p.max);
}

// Requests go one after another on the same client, so each time covers one complete round trip. A
// non-200 answer is reported on stderr but still timed and kept.
QList<double> timeBookRequests(HttpClient &http, const Headers &auth, int count)
{
    QList<double> millis;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        const HttpResult result = http.get(QStringLiteral("Scrivo/GetBooks"), auth);
        if (result.status != 200)
            std::fprintf(stderr, "GetBooks answered %d\n", result.status);
        millis.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return millis;
}

// Keeps a number of recognitions running, each sent again when answered.
class RecognitionLoad {
public:
    // The client is held by reference and must outlive this object. The auth headers and the body
    // are stored and reused for every request.
    RecognitionLoad(HttpClient &http, const Headers &auth, QByteArray body)
        : m_http(http), m_auth(auth), m_body(std::move(body))
    {
    }

    // Opens inFlight requests at once. While m_running holds, every answer sends a replacement, so
    // the count open stays at inFlight.
    void start(int inFlight)
    {
        m_running = true;
        for (int i = 0; i < inFlight; ++i)
            send();
    }
    // Stops sending and waits for the answers still out.
    void stop()
    {
        // The flag is cleared first so the finished handlers stop resending. The loop then turns
        // events until every outstanding reply has been counted off, which also keeps this object
        // alive for the handlers that capture it.
        m_running = false;
        while (m_pending > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    const QList<double> &pageMillis() const { return m_pageMillis; }
    int refused() const { return m_refused; }

private:
    void send()
    {
        // The request carries the stored headers; the caller passes the login headers together
        // with the recognition service headers.
        QNetworkRequest request{QUrl(m_http.url(QStringLiteral("AI/v2/Chat")))};
        request.setRawHeader("Content-Type", "application/json");
        for (const auto &header : m_auth)
            request.setRawHeader(header.first, header.second);
        QNetworkReply *reply = m_http.manager().post(request, m_body);
        ++m_pending;
        // The timer lives on the heap because the handler runs after send returns; the handler
        // deletes it.
        auto *timer = new QElapsedTimer;
        timer->start();
        // The reply is the connection's context object, so the handler is dropped along with the
        // reply.
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, timer] {
            // A page time is recorded only when the data object reports Success. Any other answer,
            // including one that is not JSON, counts as refused.
            const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object()
                                           .value(QStringLiteral("data")).toObject();
            if (answer.value(QStringLiteral("Success")).toBool())
                m_pageMillis.append(double(timer->nsecsElapsed()) / 1e6);
            else
                ++m_refused;
            delete timer;
            reply->deleteLater();
            // The pending count drops before any resend, and send raises it again, so stop sees
            // zero only once nothing is out.
            --m_pending;
            if (m_running)
                send();
        });
    }

    HttpClient &m_http;
    Headers m_auth;
    QByteArray m_body;
    bool m_running = false;
    int m_pending = 0;
    int m_refused = 0;
    QList<double> m_pageMillis;
};

// A lesson page is rendered, made to look photographed, encoded as JPEG at quality 85 and embedded
// as a data URL. It becomes the image part of the user prompt, after a short text part. The body
// is built once and posted unchanged by every recognition.
QByteArray recognitionBody()
{
    const QString page = dataUrl(encodeForTest(photographed(renderLessonPage(rainyPathLesson())), "jpeg", 85),
                                 QStringLiteral("image/jpeg"));
    const QJsonArray prompts{
        QJsonObject{{"Role", "system"}, {"Parts", QJsonArray{QJsonObject{{"PartType", "Text"}, {"PartContent", "s"}}}}},
        QJsonObject{{"Role", "user"},
                    {"Parts", QJsonArray{QJsonObject{{"PartType", "Text"}, {"PartContent", "u"}},
                                         QJsonObject{{"PartType", "Image"}, {"PartContent", page}}}}}};
    return QJsonDocument(QJsonObject{{"Prompts", prompts}}).toJson(QJsonDocument::Compact);
}

QStringList bookNames(int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(QStringLiteral("第%1册").arg(i));
    return names;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Defaults to 1000 timed requests per run. Any argument below 100, including text that atoi
    // reads as 0, is raised to 100.
    const int requests = argc > 1 ? std::max(100, atoi(argv[1])) : 1000;

    ServerHarness server;
    if (!server.addUser(QStringLiteral("bench"), QStringLiteral("bench-pw")) || !server.start()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    HttpClient http(server.baseUrl());
    // Logs in as the user added above and turns the answer into bearer headers for every later
    // request.
    Headers auth = HttpClient::bearer(http.login(QStringLiteral("bench"), QStringLiteral("bench-pw")));
    // Saves 20 books named 第1册 to 第20册 so that GetBooks has a list to send back; if saving fails,
    // the program ends with 1.
    const HttpResult saved = http.post(QStringLiteral("Scrivo/SaveBook"), bookListBody(bookNames(20)), auth);
    if (saved.status != 200) {
        std::fprintf(stderr, "saving the books failed: %d\n", saved.status);
        return 1;
    }
    // The service name is percent-encoded because header values here are byte arrays and the name
    // is not ASCII.
    const Headers ocr{{"Y-ServiceName", QUrl::toPercentEncoding(QStringLiteral("本地识别"))},
                      {"Y-Model", "tesseract-chi_sim"}};

    std::printf("server: %s, %d CPU cores; offline recognition at most 2 at once, %d kept in flight\n",
                qPrintable(server.baseUrl()), QThread::idealThreadCount(), kRecognitionsInFlight);
    // The first 50 answers are thrown away so that start-up costs do not enter the idle figures.
    timeBookRequests(http, auth, 50); // warm-up
    const QList<double> idle = timeBookRequests(http, auth, requests);

    RecognitionLoad load(http, auth + ocr, recognitionBody());
    load.start(kRecognitionsInFlight);
    // The event loop turns for 500 ms so the four recognitions are actually sent and running
    // before timing starts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QList<double> loaded = timeBookRequests(http, auth, requests);
    // Stopping only after the loaded run waits for the recognitions still out, so their page times
    // are counted too.
    load.stop();

    print("GetBooks, idle server", idle);
    print("GetBooks, 4 recognitions running", loaded);
    print("page recognitions under that load", load.pageMillis());
    // Refused recognitions have no page time, so their number is reported separately.
    if (load.refused() > 0)
        std::printf("%d recognitions were refused as busy\n", load.refused());
    // Stops the server program before the process exits.
    server.stop();
    return 0;
}
