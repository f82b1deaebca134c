#include "server/BookListBody.h"

#include "core/JsonLookup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace bw::server {

namespace {

Result<QByteArray> refuse(const QString &message, const QString &detail = {})
{
    return Result<QByteArray>::failure(AppError(ErrorKind::InvalidInput, message, detail));
}

bool isTextOrAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isString();
}

// The reason a book object cannot be stored, or an empty text.
QString bookProblem(const QJsonObject &book, qsizetype index, QSet<QString> &names)
{
    const QJsonValue nameValue = findValue(book, {QStringLiteral("BooksName")});
    const QString name = nameValue.toString().trimmed();
    if (!nameValue.isString() || name.isEmpty())
        return QStringLiteral("第 %1 本书缺少书名（BooksName）").arg(index + 1);
    if (names.contains(name))
        return QStringLiteral("书名重复：《%1》").arg(name);
    names.insert(name);

    const QJsonValue content = findValue(book, {QStringLiteral("BooksContent")});
    if (!content.isString())
        return QStringLiteral("《%1》缺少内容（BooksContent 必须是文本）").arg(name);
    QJsonParseError parseError;
    const QJsonDocument units = QJsonDocument::fromJson(content.toString().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !units.isArray())
        return QStringLiteral("《%1》的内容不是有效的单元列表（BooksContent 必须是 JSON 数组）").arg(name);

    if (!isTextOrAbsent(findValue(book, {QStringLiteral("BooksType")})))
        return QStringLiteral("《%1》的类型（BooksType）必须是文本").arg(name);
    if (!isTextOrAbsent(findValue(book, {QStringLiteral("Remark")})))
        return QStringLiteral("《%1》的备注（Remark）必须是文本").arg(name);
    return {};
}

} // namespace

Result<QByteArray> bookListFromBody(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refuse(QStringLiteral("请求内容不是有效的 JSON"), parseError.errorString());
    if (!document.isObject())
        return refuse(QStringLiteral("请求内容必须是包含书本列表（Books）的对象"));
    const QJsonValue list = findValue(document.object(), {QStringLiteral("Books")});
    if (!list.isArray())
        return refuse(QStringLiteral("请求缺少书本列表（Books 必须是数组）"));

    const QJsonArray books = list.toArray();
    QSet<QString> names;
    for (qsizetype i = 0; i < books.size(); ++i) {
        if (!books.at(i).isObject())
            return refuse(QStringLiteral("第 %1 本书的格式不正确").arg(i + 1));
        if (const QString problem = bookProblem(books.at(i).toObject(), i, names); !problem.isEmpty())
            return refuse(problem);
    }
    return Result<QByteArray>::success(QJsonDocument(books).toJson(QJsonDocument::Compact));
}

} // namespace bw::server
