/*
 * Serves the registration form and handles its submission. registrationPage answers GET with
 * formReply, which issues a signed token tied to a cookie nonce. A POST must pass the per-address
 * rate limiter, then formTokenValid, then the name and password checks. createAccount then gives
 * hashing to the hashing pool and the insert to the store writer, whose callback sends the
 * deferred reply. Every failure shows the form again through formReply, keeping the typed name and
 * issuing a new token, and all HTML goes out through page and htmlReply with the same headers.
 */
#include "server/RegistrationPage.h"

#include "server/Credentials.h"
#include "server/RateLimiter.h"
#include "server/RequestLog.h"
#include "server/ServerStore.h"
#include "server/StoreWriter.h"
#include "server/WorkPool.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>

#include <sodium.h>

#include <algorithm>

namespace bw::server {

namespace {

const QString kTitle = QStringLiteral("注册墨笺学伴账号");
// The cookie carries the nonce that the first part of each token must match.
const QByteArray kCookie = QByteArrayLiteral("bw_register");
// One hour is both the expiry written into each token and the cookie's Max-Age.
constexpr qint64 kFormLifetimeSeconds = 3600;

// %1 appears twice, so the title fills both the title element and the heading; the body is
// inserted as is, so callers escape what they put in it.
QString page(const QString &body)
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<title>%1</title><style>"
               "body{font-family:sans-serif;background:#f5f3ee;color:#2b2b2b;margin:0}"
               "main{max-width:360px;margin:48px auto;background:#fff;padding:24px 28px;"
               "border-radius:10px;box-shadow:0 2px 8px rgba(0,0,0,.08)}"
               "h1{font-size:1.3em;margin-top:0}label{display:block;margin:12px 0 4px}"
               "input{width:100%;box-sizing:border-box;padding:8px;font-size:1em}"
               "button{margin-top:18px;width:100%;padding:10px;font-size:1em;background:#3b6e8f;"
               "color:#fff;border:0;border-radius:6px}.error{color:#b3261e}.done{color:#2e7d32}"
               "</style></head><body><main><h1>%1</h1>%2</main></body></html>\n")
        .arg(kTitle, body);
}

// Returns the value of the first pair whose name is followed by "=", or empty when there is none:
// for "a=1; bw_register=ab" and bw_register it returns "ab". A cookie named bw_register2 does not
// match.
QByteArray cookieValue(const QByteArray &cookieHeader, const QByteArray &name)
{
    for (const QByteArray &pair : cookieHeader.split(';')) {
        const QByteArray trimmed = pair.trimmed();
        if (trimmed.startsWith(name + '='))
            return trimmed.mid(name.size() + 1);
    }
    return {};
}

// The form token: nonce.expiry.signature, the nonce also in the cookie.
struct FormToken {
    // 32 lowercase hex characters, and also the cookie's value.
    QByteArray nonce;
    // The whole nonce.expiry.signature string that goes into the hidden field.
    QByteArray text;
};

// Hex HMAC-SHA256 over "nonce.expires", so changing either part of a token breaks its signature.
QByteArray signature(const QByteArray &secret, const QByteArray &nonce, const QByteArray &expires)
{
    return QMessageAuthenticationCode::hash(nonce + '.' + expires, secret, QCryptographicHash::Sha256).toHex();
}

// A token for the nonce of the visitor's cookie when there is one (other
// open forms stay valid), for a new nonce otherwise.
FormToken newFormToken(const QByteArray &secret, const QByteArray &cookieNonce)
{
    FormToken token;
    // A cookie nonce is reused only when it has the shape this code creates, 32 lowercase hex
    // digits; anything else, an empty cookie included, gets a new nonce.
    const bool usable = cookieNonce.size() == 32
                        && std::all_of(cookieNonce.begin(), cookieNonce.end(), [](char c) {
                               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                           });
    if (usable) {
        token.nonce = cookieNonce;
    } else {
        QByteArray random(16, Qt::Uninitialized);
        // 16 random bytes from libsodium, hex-encoded into the 32 characters checked above.
        randombytes_buf(random.data(), size_t(random.size()));
        token.nonce = random.toHex();
    }
    // Expiry in Unix seconds: a token issued at second 1000 carries 4600.
    const QByteArray expires =
        QByteArray::number(QDateTime::currentSecsSinceEpoch() + kFormLifetimeSeconds);
    token.text = token.nonce + '.' + expires + '.' + signature(secret, token.nonce, expires);
    return token;
}

// sodium_memcmp takes the same time wherever the bytes differ; differing lengths return false
// before any comparison.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// A token passes only with exactly three dot-separated parts, a first part equal to the non-empty
// cookie value, an expiry not yet past, and a signature that matches the secret over the first two
// parts. The cookie check runs first, so a post without the cookie fails without computing the
// HMAC.
bool formTokenValid(const QByteArray &secret, const QByteArray &token, const QByteArray &cookie)
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3 || cookie.isEmpty() || !sameBytes(parts.at(0), cookie))
        return false;
    bool number = false;
    // Non-numeric text such as "abc" fails through the number flag instead of being read as expiry
    // 0.
    const qint64 expires = parts.at(1).toLongLong(&number);
    return number && expires >= QDateTime::currentSecsSinceEpoch()
           && sameBytes(parts.at(2), signature(secret, parts.at(0), parts.at(1)));
}

// Both the message and the name typed by the visitor are HTML-escaped, and the token holds only
// hex digits, digits and dots. The form posts to registernow, the path the cookie is limited to.
QString form(const QString &name, const QString &message, const FormToken &token)
{
    QString html;
    if (!message.isEmpty())
        html += QStringLiteral("<p class=\"error\">%1</p>").arg(message.toHtmlEscaped());
    html += QStringLiteral(
                "<form method=\"post\" action=\"registernow\">"
                "<input type=\"hidden\" name=\"csrf\" value=\"%3\">"
                "<label for=\"name\">用户名</label>"
                "<input id=\"name\" name=\"name\" value=\"%1\" maxlength=\"%2\" required autocomplete=\"username\">"
                "<label for=\"password\">密码</label>"
                "<input id=\"password\" type=\"password\" name=\"password\" required autocomplete=\"new-password\">"
                "<label for=\"password2\">再次输入密码</label>"
                "<input id=\"password2\" type=\"password\" name=\"password2\" required autocomplete=\"new-password\">"
                "<button type=\"submit\">注册</button></form>")
                .arg(name.toHtmlEscaped())
                .arg(kMaxUserNameLength)
                .arg(QString::fromLatin1(token.text));
    return html;
}

HttpReply htmlReply(int status, const QString &body)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = QByteArrayLiteral("text/html; charset=utf-8");
    reply.body = page(body).toUtf8();
    // Never inside another site's frame, never cached, nothing but its own style.
    reply.addHeader("X-Frame-Options", "DENY");
    // form-action 'self' lets the form post only to its own origin, and default-src 'none' blocks
    // scripts, images and every other source.
    reply.addHeader("Content-Security-Policy",
                    "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'");
    reply.addHeader("X-Content-Type-Options", "nosniff");
    reply.addHeader("Referrer-Policy", "no-referrer");
    reply.addHeader("Cache-Control", "no-store");
    return reply;
}

// The form (again), with a fresh token and its cookie.
HttpReply formReply(const QByteArray &cookieHeader, int status, const QString &name, const QString &message,
                    const QByteArray &secret)
{
    const FormToken token = newFormToken(secret, cookieValue(cookieHeader, kCookie));
    HttpReply reply = htmlReply(status, form(name, message, token));
    // The cookie is set again with each form, which restarts its hour. Path limits it to the
    // submission URL, and SameSite=Strict keeps browsers from sending it on posts from other
    // sites.
    reply.addHeader("Set-Cookie", kCookie + '=' + token.nonce + "; Path=/service/registernow; Max-Age="
                                      + QByteArray::number(kFormLifetimeSeconds) + "; HttpOnly; SameSite=Strict");
    return reply;
}

QString formValue(const QUrlQuery &query, const QString &key)
{
    // Fully decoded, so percent escapes become characters, including the %20 that replaced each
    // "+".
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

// Hashes the password and creates the account off the request thread.
HttpReply createAccount(const HttpRequestData &request, const ServerShared &shared, const QString &name,
                        const QString &password)
{
    // The deferred handle and the cookie header are captured by value, because the lambdas below
    // run on other threads after this function has returned.
    const DeferredReply later = request.deferReply();
    const QByteArray cookie = request.header("cookie");
    const bool queued = shared.hashing->tryRun([later, shared, name, password, cookie] {
        // A hashing failure answers 500 and shows the hashing error's own message in the form.
        const auto hash = hashPasswordDigest(passwordDigest(password));
        if (!hash.ok) {
            later.send(formReply(cookie, 500, name, hash.error.message, shared.formSecret));
            return;
        }
        shared.writer->submit<bool>(
            [name, hash = hash.value](IServerStore &store) {
                // Runs on the store writer, so the creation time is taken when the write happens,
                // not when the request arrived.
                const auto created = store.createUser(name, hash, QDateTime::currentMSecsSinceEpoch());
                return created.ok ? Result<bool>::success(true) : Result<bool>::failure(created.error);
            },
            [later, shared, name, cookie](Result<bool> created) {
                if (!created.ok) {
                    // An InvalidInput failure from createUser is answered as a taken name with
                    // 409. Any other failure is logged with its detail, and the visitor sees only
                    // a generic message.
                    if (created.error.kind == ErrorKind::InvalidInput) {
                        later.send(formReply(cookie, 409, name, QStringLiteral("该用户名已被注册"), shared.formSecret));
                        return;
                    }
                    shared.log->error(QStringLiteral("%1 (%2)").arg(created.error.message, created.error.detail));
                    later.send(formReply(cookie, 500, name, QStringLiteral("服务器内部错误，请稍后重试"), shared.formSecret));
                    return;
                }
                // The name is cleaned and cut to 64 characters for the log line.
                shared.log->info(QStringLiteral("registered account %1").arg(RequestLog::clean(name, 64)));
                HttpReply reply = htmlReply(
                    200, QStringLiteral("<p class=\"done\">注册成功：账号「%1」已创建。请在墨笺学伴中用它登录。</p>")
                             .arg(name.toHtmlEscaped()));
                reply.user = name;
                later.send(reply);
            });
    });
    // When the hashing pool does not take the task, the form comes back at once with 503 instead
    // of a deferred reply.
    if (!queued)
        return formReply(cookie, 503, name, QStringLiteral("服务器繁忙，请稍后再试"), shared.formSecret);
    return HttpReply::later();
}

} // namespace

HttpReply registrationPage(const HttpRequestData &request, const ServerShared &shared)
{
    // With registration off, GET also gets 404, so the form is never shown.
    if (!shared.config.registration)
        return htmlReply(404, QStringLiteral("<p>本服务器未开放注册，请联系管理员开通账号。</p>"));
    const QByteArray cookie = request.header("cookie");
    if (request.method == "GET")
        return formReply(cookie, 200, {}, {}, shared.formSecret);

    // Only POSTs count against the per-address limit. The count comes before the body is parsed or
    // the token is checked, so a post that is later rejected still counts.
    if (const qint64 wait = shared.registrations->attempt(request.remoteAddress, QDateTime::currentMSecsSinceEpoch());
        wait > 0) {
        // Both values round up: a wait of 60001 ms shows 2 minutes and sends Retry-After 61.
        const qint64 minutes = (wait + 59999) / 60000;
        HttpReply reply = htmlReply(429, QStringLiteral("<p class=\"error\">注册尝试过于频繁，请 %1 分钟后再试。</p>")
                                             .arg(minutes));
        reply.addHeader("Retry-After", QByteArray::number((wait + 999) / 1000));
        return reply;
    }

    // application/x-www-form-urlencoded: "+" stands for a space.
    QByteArray encoded = request.body;
    // This must come before parsing. A literal plus typed into a field arrives as %2B and is left
    // intact here.
    encoded.replace('+', "%20");
    const QUrlQuery query(QString::fromUtf8(encoded));
    // Only the name is trimmed. Passwords are kept exactly as typed, so spaces count toward their
    // length.
    const QString name = formValue(query, QStringLiteral("name")).trimmed();
    const QString password = formValue(query, QStringLiteral("password"));
    const QString repeated = formValue(query, QStringLiteral("password2"));
    const QByteArray token = formValue(query, QStringLiteral("csrf")).toLatin1();

    // The token is checked before any field, so a forged or expired post gets only 403 and a fresh
    // form.
    if (!formTokenValid(shared.formSecret, token, cookieValue(cookie, kCookie))) {
        return formReply(cookie, 403, name, QStringLiteral("页面已过期或不是从本页提交的，请重新填写后提交"),
                         shared.formSecret);
    }
    if (const QString problem = userNameProblem(name); !problem.isEmpty())
        return formReply(cookie, 400, name, problem, shared.formSecret);
    // Lengths are QString sizes in UTF-16 units, so six Chinese characters meet a minimum of 6.
    if (password.size() < kMinRegistrationPasswordLength) {
        return formReply(cookie, 400, name, QStringLiteral("密码至少需要 %1 个字符").arg(kMinRegistrationPasswordLength),
                         shared.formSecret);
    }
    if (password.size() > kMaxPasswordLength)
        return formReply(cookie, 400, name, QStringLiteral("密码太长"), shared.formSecret);
    // The repeat is compared last, after both length limits have passed.
    if (password != repeated)
        return formReply(cookie, 400, name, QStringLiteral("两次输入的密码不一致"), shared.formSecret);
    return createAccount(request, shared, name, password);
}

} // namespace bw::server
