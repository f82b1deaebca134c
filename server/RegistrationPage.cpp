#include "server/RegistrationPage.h"

#include "server/Credentials.h"
#include "server/RequestLog.h"
#include "server/ServerStore.h"

#include <QDateTime>
#include <QUrlQuery>

namespace bw::server {

namespace {

const QString kTitle = QStringLiteral("注册墨笺学伴账号");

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

QString form(const QString &name, const QString &message)
{
    QString html;
    if (!message.isEmpty())
        html += QStringLiteral("<p class=\"error\">%1</p>").arg(message.toHtmlEscaped());
    html += QStringLiteral(
                "<form method=\"post\" action=\"registernow\">"
                "<label for=\"name\">用户名</label>"
                "<input id=\"name\" name=\"name\" value=\"%1\" maxlength=\"%2\" required autocomplete=\"username\">"
                "<label for=\"password\">密码</label>"
                "<input id=\"password\" type=\"password\" name=\"password\" required autocomplete=\"new-password\">"
                "<label for=\"password2\">再次输入密码</label>"
                "<input id=\"password2\" type=\"password\" name=\"password2\" required autocomplete=\"new-password\">"
                "<button type=\"submit\">注册</button></form>")
                .arg(name.toHtmlEscaped())
                .arg(kMaxUserNameLength);
    return html;
}

HttpReply htmlReply(int status, const QString &body)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = QByteArrayLiteral("text/html; charset=utf-8");
    reply.body = page(body).toUtf8();
    return reply;
}

QString formValue(const QUrlQuery &query, const QString &key)
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

HttpReply registrationPage(const HttpRequestData &request, IServerStore &store, bool enabled,
                           RequestLog &log)
{
    if (!enabled)
        return htmlReply(404, QStringLiteral("<p>本服务器未开放注册，请联系管理员开通账号。</p>"));
    if (request.method == "GET")
        return htmlReply(200, form({}, {}));

    // application/x-www-form-urlencoded: "+" stands for a space.
    QByteArray encoded = request.body;
    encoded.replace('+', "%20");
    const QUrlQuery query(QString::fromUtf8(encoded));
    const QString name = formValue(query, QStringLiteral("name")).trimmed();
    const QString password = formValue(query, QStringLiteral("password"));
    const QString repeated = formValue(query, QStringLiteral("password2"));

    if (const QString problem = userNameProblem(name); !problem.isEmpty())
        return htmlReply(400, form(name, problem));
    if (password.size() < kMinRegistrationPasswordLength)
        return htmlReply(400, form(name, QStringLiteral("密码至少需要 %1 个字符").arg(kMinRegistrationPasswordLength)));
    if (password.size() > kMaxPasswordLength)
        return htmlReply(400, form(name, QStringLiteral("密码太长")));
    if (password != repeated)
        return htmlReply(400, form(name, QStringLiteral("两次输入的密码不一致")));

    const auto hash = hashPasswordDigest(passwordDigest(password));
    if (!hash.ok)
        return htmlReply(500, form(name, hash.error.message));
    const auto created = store.createUser(name, hash.value, QDateTime::currentMSecsSinceEpoch());
    if (!created.ok) {
        if (created.error.kind == ErrorKind::InvalidInput)
            return htmlReply(409, form(name, QStringLiteral("该用户名已被注册")));
        log.error(QStringLiteral("%1 (%2)").arg(created.error.message, created.error.detail));
        return htmlReply(500, form(name, QStringLiteral("服务器内部错误，请稍后重试")));
    }
    log.info(QStringLiteral("registered account %1").arg(RequestLog::clean(name, 64)));
    HttpReply reply = htmlReply(
        200, QStringLiteral("<p class=\"done\">注册成功：账号「%1」已创建。请在墨笺学伴中用它登录。</p>")
                 .arg(name.toHtmlEscaped()));
    reply.user = name;
    return reply;
}

} // namespace bw::server
