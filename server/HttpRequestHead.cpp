/*
 * Parses and checks an HTTP/1.x request head into an HttpRequestHead. findHeadEnd locates the
 * blank line that ends the head. parseRequestHead then splits the lines, checks the request line
 * and collects the fields under lower-case names, joining repeats with ", ". From these it derives
 * body framing (Content-Length and Transfer-Encoding), keep-alive (version and Connection) and the
 * Expect handling. Every rejection comes back as an HttpHeadProblem carrying a status and message;
 * a zero status means the head was accepted.
 */
#include "server/HttpRequestHead.h"

#include <QList>
#include <QUrl>

#include <cctype>

namespace bw::server {

namespace {

// The tchar set of RFC 9110, used for methods and field names.
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Visible ASCII, space, tab and bytes of UTF-8 sequences; no other controls.
bool isFieldValue(QByteArrayView text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Only control bytes other than tab, and DEL, are refused; bytes from 0x80 up pass
        // through.
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

bool isTarget(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Space, controls, DEL and non-ASCII bytes are refused, so raw UTF-8 in a target must be
        // percent-encoded.
        if (u <= 0x20 || u >= 0x7f)
            return false;
    }
    return true;
}

QByteArrayView trimmedView(QByteArrayView text)
{
    // Only space and tab count as whitespace here.
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

HttpHeadProblem problem(int status, const QString &message)
{
    return {status, message};
}

HttpHeadProblem badRequest()
{
    return problem(400, QStringLiteral("请求格式不正确"));
}

// Splits at LF, dropping the CR of CRLF; false when a CR stands elsewhere.
bool splitLines(QByteArrayView bytes, QList<QByteArrayView> &lines)
{
    // Empty lines and a last line without LF are kept. For example, "GET / HTTP/1.1\r\nHost:
    // a\r\n\r\n" yields three lines, the last one empty.
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = bytes.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        // A CR anywhere but just before the LF makes the whole head invalid.
        if (line.contains('\r'))
            return false;
        lines.append(line);
        start = end + 1;
    }
    return true;
}

HttpHeadProblem parseRequestLine(QByteArrayView line, HttpRequestHead &head)
{
    const qsizetype firstSpace = line.indexOf(' ');
    const qsizetype lastSpace = line.lastIndexOf(' ');
    // Needs a non-empty method and two separate spaces. Spaces inside the target are already
    // excluded by isTarget.
    if (firstSpace <= 0 || lastSpace == firstSpace)
        return badRequest();
    const QByteArrayView method = line.first(firstSpace);
    const QByteArrayView target = line.sliced(firstSpace + 1, lastSpace - firstSpace - 1);
    const QByteArrayView version = line.sliced(lastSpace + 1);
    if (!isToken(method) || !isTarget(target))
        return badRequest();
    // The version must be exactly eight characters of the form HTTP/d.d.
    if (version.size() != 8 || !version.startsWith("HTTP/") || version.at(6) != '.'
        || !std::isdigit(static_cast<unsigned char>(version.at(5)))
        || !std::isdigit(static_cast<unsigned char>(version.at(7)))) {
        return badRequest();
    }
    // Anything but HTTP/1.x, including the HTTP/2 connection preface
    // ("PRI * HTTP/2.0"), is not spoken here.
    if (version.at(5) != '1')
        return problem(505, QStringLiteral("只支持 HTTP/1.0 和 HTTP/1.1"));
    head.method = method.toByteArray();
    head.target = target.toByteArray();
    head.minorVersion = version.at(7) - '0';
    // HTTP/1.1 defaults to keep-alive and HTTP/1.0 does not, until readConnectionOptions adjusts
    // it.
    head.keepAlive = head.minorVersion >= 1;

    QByteArrayView path = target;
    // The path excludes the query, while head.target keeps the whole target.
    if (const qsizetype query = path.indexOf('?'); query >= 0)
        path = path.first(query);
    if (!path.startsWith('/')) {
        // The absolute form a proxy would send: keep only its path.
        const QUrl url(QString::fromLatin1(target));
        // An asterisk target, as in OPTIONS *, has no scheme and is rejected here.
        if (!url.isValid() || url.scheme().isEmpty())
            return badRequest();
        head.path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
        return {};
    }
    // The path is percent-decoded and read as UTF-8, so %2F becomes a literal slash in the path.
    head.path = QUrl::fromPercentEncoding(path.toByteArray());
    return {};
}

QList<QByteArrayView> commaList(QByteArrayView value)
{
    QList<QByteArrayView> items;
    qsizetype start = 0;
    // The <= admits the item after the last comma; empty items are dropped, so "close, ,
    // keep-alive" yields two items.
    while (start <= value.size()) {
        qsizetype end = value.indexOf(',', start);
        if (end < 0)
            end = value.size();
        const QByteArrayView item = trimmedView(value.sliced(start, end - start));
        if (!item.isEmpty())
            items.append(item);
        start = end + 1;
    }
    return items;
}

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

HttpHeadProblem readFraming(HttpRequestHead &head, bool sawContentLength)
{
    const QByteArray contentLength = head.header("content-length");
    if (sawContentLength) {
        // At most 15 digits keeps the value below 10^15, so toLongLong cannot overflow; an empty
        // value is refused.
        if (contentLength.isEmpty() || contentLength.size() > 15)
            return badRequest();
        for (const char c : contentLength) {
            if (c < '0' || c > '9')
                return badRequest(); // also "5, 5": repeated fields are joined
        }
        head.contentLength = contentLength.toLongLong();
    }
    if (head.headers.contains("transfer-encoding")) {
        const QList<QByteArrayView> codings = commaList(head.header("transfer-encoding"));
        // Exactly one coding, chunked, is accepted: "gzip, chunked" gets a 501. Both chunked on
        // HTTP/1.0 and chunked together with Content-Length are refused.
        if (codings.size() != 1 || !equalsIgnoringCase(codings.first(), "chunked"))
            return problem(501, QStringLiteral("不支持的传输编码"));
        // Both framings at once is how requests get smuggled past proxies.
        if (sawContentLength || head.minorVersion == 0)
            return badRequest();
        head.chunked = true;
    }
    return {};
}

void readConnectionOptions(HttpRequestHead &head)
{
    // Options are applied in order: on HTTP/1.0, "close, keep-alive" ends up keeping the
    // connection alive. On HTTP/1.1, keep-alive is ignored, so close always wins.
    for (const QByteArrayView option : commaList(head.header("connection"))) {
        if (equalsIgnoringCase(option, "close"))
            head.keepAlive = false;
        else if (equalsIgnoringCase(option, "keep-alive") && head.minorVersion == 0)
            head.keepAlive = true;
    }
}

} // namespace

qsizetype findHeadEnd(QByteArrayView bytes)
{
    qsizetype from = 0;
    while (true) {
        // Accepts LF LF or LF CR LF as the end and returns the offset just past it. For "GET /
        // HTTP/1.1\r\n\r\n", the first LF is at 15, so the result is 18. A return of -1 means the
        // head is not yet complete.
        const qsizetype lf = bytes.indexOf('\n', from);
        if (lf < 0)
            return -1;
        qsizetype next = lf + 1;
        if (next < bytes.size() && bytes.at(next) == '\r')
            ++next;
        if (next < bytes.size() && bytes.at(next) == '\n')
            return next + 1;
        from = lf + 1;
    }
}

HttpHeadProblem parseRequestHead(QByteArrayView bytes, HttpRequestHead &head)
{
    // Resetting first leaves no field from an earlier request in a reused head.
    head = HttpRequestHead();
    QList<QByteArrayView> lines;
    if (!splitLines(bytes, lines) || lines.isEmpty())
        return badRequest();
    // Removes the empty lines left by the terminating blank line.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return badRequest();
    if (const HttpHeadProblem refused = parseRequestLine(lines.first(), head); refused.status)
        return refused;
    // Counts the field lines against kMaxHeaderFields before any of them is parsed.
    if (lines.size() - 1 > kMaxHeaderFields)
        return problem(431, QStringLiteral("请求头太大"));

    bool sawContentLength = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // A leading space or tab is an obsolete continuation line.
        if (colon <= 0 || !isToken(line.first(colon)))
            return badRequest();
        const QByteArrayView value = trimmedView(line.sliced(colon + 1));
        if (!isFieldValue(value))
            return badRequest();
        const QByteArray name = line.first(colon).toByteArray().toLower();
        // Tracked apart from the value, because header() returns empty both when the field is
        // absent and when it is empty, and an empty Content-Length must be refused.
        sawContentLength = sawContentLength || name == "content-length";
        // Repeats are joined, so two Content-Length: 5 fields become "5, 5", which readFraming
        // refuses.
        const auto existing = head.headers.find(name);
        if (existing == head.headers.end())
            head.headers.insert(name, value.toByteArray());
        else
            *existing += ", " + value.toByteArray();
    }
    if (const HttpHeadProblem refused = readFraming(head, sawContentLength); refused.status)
        return refused;
    readConnectionOptions(head);

    if (const QByteArray expect = head.header("expect"); !expect.isEmpty()) {
        if (!equalsIgnoringCase(expect, "100-continue"))
            return problem(417, QStringLiteral("不支持的 Expect 请求头"));
        // The whole value must equal 100-continue, so "100-continue, x" gets a 417. On HTTP/1.0
        // the expectation is accepted but expectsContinue stays false.
        head.expectsContinue = head.minorVersion >= 1;
    }
    return {};
}

} // namespace bw::server
