/*
 * Turns a JSON configuration file into a ServerConfig. loadServerConfig reads and parses the file,
 * then serverConfigFromJson fills the top-level members over ServerConfig's defaults. It then
 * reads the nested backoff, ocr, database and services values in that order and checks rules that
 * span members. Each object goes through a MemberReader, which records every key it is asked about
 * and keeps only the first problem, so unknown keys are caught as well. The result is one
 * InvalidInput error whose message names the member by a dotted path such as
 * services[0].models[1].name.
 */
#include "server/ServerConfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cmath>

namespace bw::server {

namespace {

AppError configError(const QString &message)
{
    return AppError(ErrorKind::InvalidInput, message);
}

// Reads the members of one JSON object one by one and remembers the first
// problem, so that the caller can check once at the end.
class MemberReader {
public:
    // where is the dotted prefix used in messages; it is empty at the top level.
    MemberReader(const QJsonObject &object, QString where)
        : m_object(object), m_where(std::move(where)) {}

    void text(const QString &key, QString &out)
    {
        // Each reader marks its key as known before looking at the value, so finish never reports
        // a key with a bad value as unknown. An absent key leaves out unchanged, and a wrong type
        // records a problem and also leaves it unchanged.
        m_known.insert(key);
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined())
            return;
        if (!v.isString())
            return fail(QStringLiteral("配置项 %1 必须是文本").arg(name(key)));
        out = v.toString();
    }

    void flag(const QString &key, bool &out)
    {
        m_known.insert(key);
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined())
            return;
        if (!v.isBool())
            return fail(QStringLiteral("配置项 %1 必须是 true 或 false").arg(name(key)));
        out = v.toBool();
    }

    template <typename Int>
    void integer(const QString &key, Int &out, qint64 minimum, qint64 maximum)
    {
        m_known.insert(key);
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined())
            return;
        // A non-number falls back to NaN and is caught by the isDouble test. Fractions fail the
        // floor test: 8.5 is rejected, while 8.0 is accepted as 8. The bounds are compared as
        // doubles before the cast.
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || std::floor(d) != d || d < double(minimum) || d > double(maximum)) {
            return fail(QStringLiteral("配置项 %1 必须是 %2 到 %3 之间的整数")
                            .arg(name(key)).arg(minimum).arg(maximum));
        }
        out = Int(d);
    }

    void number(const QString &key, double &out)
    {
        m_known.insert(key);
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined())
            return;
        // Any JSON number of zero or more passes, fractions included, with no upper bound.
        if (!v.isDouble() || v.toDouble() < 0)
            return fail(QStringLiteral("配置项 %1 必须是不小于 0 的数").arg(name(key)));
        out = v.toDouble();
    }

    // Marks the key as known and returns its value unchecked, possibly undefined, for the caller
    // to read as a nested object or array.
    QJsonValue raw(const QString &key)
    {
        m_known.insert(key);
        return m_object.value(key);
    }

    // Only the first message is kept; later problems never replace it.
    void fail(const QString &message)
    {
        if (m_error.isEmpty())
            m_error = message;
    }

    // The first problem, including members nobody asked for.
    QString finish()
    {
        // Runs after all reads, so an unknown key is reported only when no read failed before it.
        for (auto it = m_object.begin(); it != m_object.end(); ++it) {
            if (!m_known.contains(it.key()))
                fail(QStringLiteral("未知的配置项：%1").arg(name(it.key())));
        }
        return m_error;
    }

    QString name(const QString &key) const
    {
        return m_where.isEmpty() ? key : m_where + QLatin1Char('.') + key;
    }

private:
    QJsonObject m_object;
    QString m_where;
    QSet<QString> m_known;
    QString m_error;
};

// Reads each member within its range, then requires maxDelayMs to be at least baseDelayMs. The
// compared values include defaults for unset members, so raising only baseDelayMs above the
// default maxDelayMs also fails.
QString readBackoff(const QJsonObject &object, BackoffSettings &backoff)
{
    MemberReader r(object, QStringLiteral("backoff"));
    r.integer(QStringLiteral("freeFailures"), backoff.freeFailures, 0, 1000);
    r.integer(QStringLiteral("addressFreeFailures"), backoff.addressFreeFailures, 0, 100000);
    r.integer(QStringLiteral("baseDelayMs"), backoff.baseDelayMs, 1, 3600000);
    r.integer(QStringLiteral("maxDelayMs"), backoff.maxDelayMs, 1, 24 * 3600000LL);
    r.integer(QStringLiteral("forgetAfterSeconds"), backoff.forgetAfterSeconds, 1, 30 * 24 * 3600LL);
    QString error = r.finish();
    if (error.isEmpty() && backoff.maxDelayMs < backoff.baseDelayMs)
        error = QStringLiteral("配置项 backoff.maxDelayMs 不能小于 backoff.baseDelayMs");
    return error;
}

QString readOcr(const QJsonObject &object, OcrSettings &ocr)
{
    MemberReader r(object, QStringLiteral("ocr"));
    r.flag(QStringLiteral("enabled"), ocr.enabled);
    // maxRunning starts at 1, so the recognition pool has at least one reader thread. A
    // waitSeconds of 0 makes the pool refuse any recognition that would have to wait.
    r.integer(QStringLiteral("maxRunning"), ocr.maxRunning, 1, 64);
    r.integer(QStringLiteral("maxWaiting"), ocr.maxWaiting, 0, 10000);
    r.integer(QStringLiteral("waitSeconds"), ocr.waitSeconds, 0, 3600);
    r.text(QStringLiteral("tessdata"), ocr.tessdata);
    return r.finish();
}

QString readDatabase(const QJsonObject &object, DatabaseConfig &database)
{
    MemberReader r(object, QStringLiteral("database"));
    r.text(QStringLiteral("type"), database.type);
    r.text(QStringLiteral("host"), database.host);
    r.integer(QStringLiteral("port"), database.port, 1, 65535);
    r.text(QStringLiteral("name"), database.name);
    r.text(QStringLiteral("user"), database.user);
    r.text(QStringLiteral("passwordEnv"), database.passwordEnv);
    QString error = r.finish();
    // The type check runs only when every member was well-formed. The name and user requirement
    // applies only when isPostgres() is true.
    if (error.isEmpty() && database.type != QLatin1String("sqlite") && !database.isPostgres())
        error = QStringLiteral("配置项 database.type 必须是 \"sqlite\" 或 \"postgresql\"");
    if (error.isEmpty() && database.isPostgres() && (database.name.isEmpty() || database.user.isEmpty()))
        error = QStringLiteral("配置项 database.name 和 database.user 不能为空");
    return error;
}

// An absolute http or https URL without query or fragment.
bool isServiceUrl(const QString &text)
{
    // StrictMode rejects malformed text instead of repairing it. The scheme is compared
    // case-insensitively, and user info is refused, so no credentials can sit in the URL.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
}

QString readServices(const QJsonValue &value, const QStringList &reservedServiceNames,
                     QList<ServiceConfig> &services)
{
    // An absent services member adds no services.
    if (value.isUndefined())
        return {};
    if (!value.isArray())
        return QStringLiteral("配置项 services 必须是数组");
    QSet<QString> names;
    const QJsonArray array = value.toArray();
    // Returns at the first problem, so entries after a failing one are not read.
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = QStringLiteral("services[%1]").arg(i);
        if (!array.at(i).isObject())
            return QStringLiteral("配置项 %1 必须是对象").arg(where);
        ServiceConfig service;
        MemberReader r(array.at(i).toObject(), where);
        r.text(QStringLiteral("name"), service.name);
        r.text(QStringLiteral("baseUrl"), service.baseUrl);
        r.text(QStringLiteral("apiKeyEnv"), service.apiKeyEnv);
        r.integer(QStringLiteral("timeoutSeconds"), service.timeoutSeconds, 1, 3600);
        const QJsonValue models = r.raw(QStringLiteral("models"));
        if (QString error = r.finish(); !error.isEmpty())
            return error;
        // Values are trimmed after reading, so " x " and "x" count as the same name in the
        // duplicate check.
        service.name = service.name.trimmed();
        service.baseUrl = service.baseUrl.trimmed();
        service.apiKeyEnv = service.apiKeyEnv.trimmed();
        if (service.name.isEmpty())
            return QStringLiteral("配置项 %1.name 不能为空").arg(where);
        // A name may not repeat an earlier entry, nor take any of the reserved names passed in.
        if (names.contains(service.name) || reservedServiceNames.contains(service.name))
            return QStringLiteral("服务名称重复：%1").arg(service.name);
        if (!isServiceUrl(service.baseUrl)) {
            return QStringLiteral("配置项 %1.baseUrl 必须是 http:// 或 https:// 开头的地址（不含查询参数）")
                .arg(where);
        }
        // Requires the shape of an environment variable name: MY_API_KEY passes, while text with a
        // dash or a leading digit fails.
        static const QRegularExpression envName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        if (!service.apiKeyEnv.isEmpty() && !envName.match(service.apiKeyEnv).hasMatch())
            return QStringLiteral("配置项 %1.apiKeyEnv 必须是环境变量的名称（不是密钥本身）").arg(where);
        names.insert(service.name);
        // models is required: an absent member is undefined, not an array, and fails here.
        if (!models.isArray())
            return QStringLiteral("配置项 %1.models 必须是数组").arg(where);
        const QJsonArray modelArray = models.toArray();
        for (qsizetype m = 0; m < modelArray.size(); ++m) {
            const QString modelWhere = QStringLiteral("%1.models[%2]").arg(where).arg(m);
            if (!modelArray.at(m).isObject())
                return QStringLiteral("配置项 %1 必须是对象").arg(modelWhere);
            ModelConfig model;
            MemberReader mr(modelArray.at(m).toObject(), modelWhere);
            mr.text(QStringLiteral("name"), model.name);
            mr.text(QStringLiteral("showName"), model.showName);
            mr.number(QStringLiteral("priceRate"), model.priceRate);
            mr.flag(QStringLiteral("isViewer"), model.isViewer);
            if (QString error = mr.finish(); !error.isEmpty())
                return error;
            model.name = model.name.trimmed();
            if (model.name.isEmpty())
                return QStringLiteral("配置项 %1.name 不能为空").arg(modelWhere);
            // Duplicates are found by searching the models appended so far for this service.
            if (service.model(model.name))
                return QStringLiteral("服务 %1 的模型名称重复：%2").arg(service.name, model.name);
            service.models.append(model);
        }
        services.append(service);
    }
    return {};
}

} // namespace

// A linear search that returns the first model with that name, or nullptr.
const ModelConfig *ServiceConfig::model(const QString &modelName) const
{
    for (const ModelConfig &m : models) {
        if (m.name == modelName)
            return &m;
    }
    return nullptr;
}

const ServiceConfig *ServerConfig::service(const QString &name) const
{
    for (const ServiceConfig &s : services) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

// Configured services may not take these names.
QStringList builtInServiceNames()
{
    return {kDictionaryService, kOcrService};
}

Result<ServerConfig> serverConfigFromJson(const QJsonObject &object)
{
    ServerConfig config;
    MemberReader r(object, {});
    r.text(QStringLiteral("listen"), config.listen);
    // Each integer has a fixed range. The LL products keep the bounds in 64 bits, so 16 GiB does
    // not overflow int.
    r.integer(QStringLiteral("tokenLifetimeSeconds"), config.tokenLifetimeSeconds, 1, 3650LL * 24 * 3600);
    r.integer(QStringLiteral("maxBodyBytes"), config.maxBodyBytes, 1024, 1024LL * 1024 * 1024);
    r.flag(QStringLiteral("registration"), config.registration);
    r.integer(QStringLiteral("registrationAttempts"), config.registrationAttempts, 1, 100000);
    r.integer(QStringLiteral("registrationWindowSeconds"), config.registrationWindowSeconds, 1, 7 * 24 * 3600LL);
    r.integer(QStringLiteral("historyVersions"), config.historyVersions, kMinHistoryVersions, 100000);
    r.integer(QStringLiteral("maxBufferedBytes"), config.maxBufferedBytes, 1024, 16LL * 1024 * 1024 * 1024);
    r.integer(QStringLiteral("replyCacheBytes"), config.replyCacheBytes, 0, 16LL * 1024 * 1024 * 1024);
    r.integer(QStringLiteral("threads"), config.threads, 0, 64);
    r.integer(QStringLiteral("loginThreads"), config.loginThreads, 0, 64);
    r.integer(QStringLiteral("maxConnections"), config.maxConnections, 0, 1000000);
    r.integer(QStringLiteral("headerTimeoutMs"), config.headerTimeoutMs, 100, 3600000);
    r.integer(QStringLiteral("bodyTimeoutMs"), config.bodyTimeoutMs, 100, 3600000);
    r.integer(QStringLiteral("idleTimeoutMs"), config.idleTimeoutMs, 100, 3600000);
    // Nested values are taken raw, so finish knows their keys at this level. They are parsed only
    // if no earlier problem was found.
    const QJsonValue backoff = r.raw(QStringLiteral("backoff"));
    const QJsonValue ocr = r.raw(QStringLiteral("ocr"));
    const QJsonValue database = r.raw(QStringLiteral("database"));
    const QJsonValue services = r.raw(QStringLiteral("services"));
    QString error = r.finish();
    // Each nested object is read only while no error exists, so the message names the first
    // problem in this order.
    if (error.isEmpty() && !backoff.isUndefined()) {
        error = backoff.isObject() ? readBackoff(backoff.toObject(), config.backoff)
                                   : QStringLiteral("配置项 backoff 必须是对象");
    }
    if (error.isEmpty() && !ocr.isUndefined()) {
        error = ocr.isObject() ? readOcr(ocr.toObject(), config.ocr)
                               : QStringLiteral("配置项 ocr 必须是对象");
    }
    if (error.isEmpty() && !database.isUndefined()) {
        error = database.isObject() ? readDatabase(database.toObject(), config.database)
                                    : QStringLiteral("配置项 database 必须是对象");
    }
    // Called even when services is absent, since readServices accepts an undefined value.
    if (error.isEmpty())
        error = readServices(services, builtInServiceNames(), config.services);
    // Compares the configured or default values after all reads: maxBodyBytes 2048 with
    // maxBufferedBytes 1024 fails.
    if (error.isEmpty() && config.maxBufferedBytes < config.maxBodyBytes)
        error = QStringLiteral("配置项 maxBufferedBytes 不能小于 maxBodyBytes");
    if (error.isEmpty()) {
        // The listen text is parsed only to validate it; the parsed address is not stored in the
        // config.
        if (const auto listen = parseListenAddress(config.listen); !listen.ok)
            error = listen.error.message;
    }
    if (!error.isEmpty())
        return Result<ServerConfig>::failure(configError(error));
    return Result<ServerConfig>::success(config);
}

Result<ServerConfig> loadServerConfig(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Result<ServerConfig>::failure(
            configError(QStringLiteral("无法读取配置文件 %1：%2").arg(path, file.errorString())));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return Result<ServerConfig>::failure(configError(
            QStringLiteral("配置文件 %1 不是有效的 JSON 对象").arg(path)));
    }
    auto result = serverConfigFromJson(document.object());
    // Prefixes the file path to the message and keeps the error kind.
    if (!result.ok)
        result.error.message = QStringLiteral("配置文件 %1：%2").arg(path, result.error.message);
    return result;
}

Result<ListenAddress> parseListenAddress(const QString &text)
{
    // Every failure gives the same message, quoting the input before trimming.
    const auto bad = [&] {
        return Result<ListenAddress>::failure(configError(
            QStringLiteral("监听地址必须写成 主机:端口（例如 127.0.0.1:8080），收到的是“%1”").arg(text)));
    };
    const QString trimmed = text.trimmed();
    // The last colon splits off the port, so IPv6 hosts work: "[::1]:8080" splits into "[::1]" and
    // "8080". A missing colon, or one at the start, fails.
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return bad();
    QString host = trimmed.left(colon);
    bool portOk = false;
    const uint port = trimmed.mid(colon + 1).toUInt(&portOk);
    // Port 0 passes this check; text that is not a number, or any value above 65535, fails.
    if (!portOk || port > 65535)
        return bad();
    // Brackets are removed only when both are present.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    ListenAddress result;
    result.host = host;
    result.port = quint16(port);
    // "localhost" maps to the IPv4 loopback. Any other host must be a literal address, since
    // setAddress does not resolve names.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        result.address = QHostAddress(QHostAddress::LocalHost);
    else if (!result.address.setAddress(host))
        return bad();
    return Result<ListenAddress>::success(result);
}

QString listenUrl(const ListenAddress &address, quint16 port)
{
    QString host = address.host;
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1:%2/").arg(host).arg(port);
}

} // namespace bw::server
