/*
 * Converts books, units and lessons to and from three JSON shapes: the local export file, the
 * server upload body and server responses. Writers use one fixed spelling per key. Readers accept
 * several alternative spellings, and take units from a JSON string or, when that is blank, from an
 * array. Failures found here come back as Result failures of kind BadData or InvalidInput, and a
 * nested content string that fails to parse aborts the whole book or list.
 */
#include "BookJson.h"

#include "BookValidation.h"
#include "JsonLookup.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace bw {

namespace {

// An empty type is written as kDefaultBookType, so exported and uploaded books always carry a
// type.
QString bookTypeOrDefault(const QString &type)
{
    return type.isEmpty() ? kDefaultBookType : type;
}

QStringList names(std::initializer_list<const char *> list)
{
    QStringList result;
    for (const char *name : list)
        result.append(QString::fromLatin1(name));
    return result;
}

} // namespace

QJsonObject lessonToJson(const Lesson &lesson)
{
    // Keys use the capitalised server spelling, which lessonFromJson lists first among its
    // alternatives; only id is lowercase.
    return QJsonObject{
        {QStringLiteral("id"), lesson.id},
        {QStringLiteral("LessonName"), lesson.name},
        {QStringLiteral("Title"), lesson.title},
        {QStringLiteral("Content"), lesson.content},
        {QStringLiteral("ReadingWords"), lesson.readingWords},
        {QStringLiteral("WritingWords"), lesson.writingWords},
        {QStringLiteral("Accumulation"), lesson.accumulation},
    };
}

QJsonObject unitToJson(const Unit &unit)
{
    QJsonArray lessons;
    for (const Lesson &lesson : unit.lessons)
        lessons.append(lessonToJson(lesson));
    return QJsonObject{
        {QStringLiteral("id"), unit.id},
        {QStringLiteral("UnitName"), unit.name},
        {QStringLiteral("Lessons"), lessons},
    };
}

QJsonArray unitsToJson(const QList<Unit> &units)
{
    QJsonArray array;
    for (const Unit &unit : units)
        array.append(unitToJson(unit));
    return array;
}

QString unitsToText(const QList<Unit> &units)
{
    // Compact text, the form booksContent carries both locally and on the server.
    return QString::fromUtf8(QJsonDocument(unitsToJson(units)).toJson(QJsonDocument::Compact));
}

QByteArray bookToLocalJson(const Book &book)
{
    // The units are converted once and stored both as the array and as its compact text, so the
    // two copies agree. bookFromLocalJson prefers the text and never reads schemaVersion.
    const QJsonArray units = unitsToJson(book.units);
    const QJsonObject document{
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("booksType"), bookTypeOrDefault(book.type)},
        {QStringLiteral("booksName"), book.name},
        {QStringLiteral("remark"), book.remark},
        {QStringLiteral("booksContent"),
         QString::fromUtf8(QJsonDocument(units).toJson(QJsonDocument::Compact))},
        {QStringLiteral("units"), units},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

QJsonObject booksToServerJson(const QList<Book> &books)
{
    QJsonArray array;
    for (const Book &book : books) {
        // The server body carries units only as text, with no units array.
        array.append(QJsonObject{
            {QStringLiteral("BooksType"), bookTypeOrDefault(book.type)},
            {QStringLiteral("BooksName"), book.name},
            {QStringLiteral("BooksContent"), unitsToText(book.units)},
            {QStringLiteral("Remark"), book.remark},
        });
    }
    return QJsonObject{{QStringLiteral("Books"), array}};
}

Lesson lessonFromJson(const QJsonObject &object)
{
    Lesson lesson;
    lesson.id = readId(object);
    lesson.name = stringValue(object, names({"LessonName", "lessonName", "name"}));
    lesson.title = stringValue(object, names({"Title", "title"}));
    lesson.content = stringValue(object, names({"Content", "content"}));
    lesson.readingWords = stringValue(object, names({"ReadingWords", "readingWords"}));
    lesson.writingWords = stringValue(object, names({"WritingWords", "writingWords"}));
    lesson.accumulation = stringValue(object, names({"Accumulation", "accumulation"}));
    return lesson;
}

Unit unitFromJson(const QJsonObject &object)
{
    Unit unit;
    unit.id = readId(object);
    unit.name = stringValue(object, names({"UnitName", "unitName", "name"}));
    const QJsonArray lessons = arrayValue(object, names({"Lessons", "lessons"}));
    for (const QJsonValue &element : lessons) {
        // Elements that are not objects are skipped without error, here and in unitsFromJson.
        if (element.isObject())
            unit.lessons.append(lessonFromJson(element.toObject()));
    }
    return unit;
}

QList<Unit> unitsFromJson(const QJsonArray &array)
{
    QList<Unit> units;
    for (const QJsonValue &element : array) {
        if (element.isObject())
            units.append(unitFromJson(element.toObject()));
    }
    return units;
}

Result<QList<Unit>> unitsFromText(const QString &text)
{
    using R = Result<QList<Unit>>;
    // Blank or whitespace-only text means no units, not an error.
    if (text.trimmed().isEmpty())
        return R::success({});
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return R::failure({ErrorKind::BadData, QStringLiteral("单元数据格式异常"),
                           parseError.errorString()});
    if (document.isArray())
        return R::success(unitsFromJson(document.array()));
    return R::failure({ErrorKind::BadData, QStringLiteral("单元数据不是数组")});
}

Result<Book> bookFromLocalJson(const QByteArray &bytes)
{
    using R = Result<Book>;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return R::failure({ErrorKind::BadData, QStringLiteral("导入文件不是有效的 JSON 对象")});
    const QJsonObject object = document.object();

    Book book;
    book.type = stringValue(object, names({"booksType", "BooksType", "type"}), kDefaultBookType);
    book.name = stringValue(object, names({"booksName", "BooksName", "name"}));
    book.remark = stringValue(object, names({"remark", "Remark"}));
    // Checked before units are parsed, so a nameless file fails as InvalidInput even when its
    // units are malformed; a whitespace-only name counts as missing.
    if (book.name.trimmed().isEmpty())
        return R::failure({ErrorKind::InvalidInput, QStringLiteral("导入文件缺少书本名称")});

    const QString content = stringValue(object, names({"booksContent", "BooksContent", "content"}));
    // The text copy wins: the units array is read only when the content string is blank, so a file
    // carrying both uses the text.
    if (content.trimmed().isEmpty()) {
        book.units = unitsFromJson(arrayValue(object, names({"units", "Units"})));
    } else {
        Result<QList<Unit>> units = unitsFromText(content);
        // A broken content string fails the whole import with unitsFromText's error unchanged.
        if (!units.ok)
            return R::failure(units.error);
        book.units = std::move(units.value);
    }
    return R::success(std::move(book));
}

namespace {

// Arrays pass through, and an object is replaced by its result or data member when it has one. For
// example, {"data":[…]} gives the array. A null document becomes Null.
QJsonValue unwrapPayload(const QJsonDocument &document)
{
    if (document.isArray())
        return document.array();
    if (document.isObject()) {
        const QJsonObject object = document.object();
        const QJsonValue inner = findValue(object, names({"result", "Result", "data", "Data"}));
        return inner.isUndefined() ? QJsonValue(object) : inner;
    }
    return QJsonValue(QJsonValue::Null);
}

// The JSON parser only accepts arrays and objects at the top level; this
// tells a valid scalar document ("null", 3, "x") from broken text.
bool isTopLevelScalar(const QByteArray &bytes)
{
    const QByteArray trimmed = bytes.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('[') || trimmed.startsWith('{'))
        return false;
    QJsonParseError error;
    // Wrapping in brackets lets the parser judge the scalar. 3 becomes [3], one element. "3, 4"
    // parses to two elements and is refused, as is text that fails to parse.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + trimmed + ']', &error);
    return error.error == QJsonParseError::NoError && wrapped.array().size() == 1;
}

// Unlike the local import, a nameless server book is accepted. A broken content string is reported
// with the book's name and the parser's detail.
Result<Book> serverBookFromJson(const QJsonObject &object)
{
    Book book;
    book.type = stringValue(object, names({"BooksType", "booksType", "type"}), kDefaultBookType);
    book.name = stringValue(object, names({"BooksName", "booksName", "name"}));
    book.remark = stringValue(object, names({"Remark", "remark"}));
    const QString content = stringValue(object, names({"BooksContent", "booksContent", "content"}));
    if (content.trimmed().isEmpty()) {
        book.units = unitsFromJson(arrayValue(object, names({"Units", "units"})));
        return Result<Book>::success(std::move(book));
    }
    Result<QList<Unit>> units = unitsFromText(content);
    if (!units.ok)
        return Result<Book>::failure({ErrorKind::BadData,
                                      QStringLiteral("《%1》的内容格式异常").arg(book.name),
                                      units.error.detail});
    book.units = std::move(units.value);
    return Result<Book>::success(std::move(book));
}

} // namespace

Result<QList<Book>> booksFromServerJson(const QByteArray &bytes)
{
    using R = Result<QList<Book>>;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // A scalar body such as 3 or null fails as a document but passes here; its null document
    // unwraps to Null and yields no books.
    if (parseError.error != QJsonParseError::NoError && !isTopLevelScalar(bytes))
        return R::failure({ErrorKind::BadData, QStringLiteral("书目数据格式异常"),
                           parseError.errorString()});

    // A document that is neither an array nor an object ("null", a number, …)
    // holds no books.
    QJsonValue payload = unwrapPayload(document);
    if (payload.isObject()) {
        const QJsonObject object = payload.toObject();
        // A non-empty Books array replaces the object. Failing that, an object whose BooksName is
        // a string becomes a one-book list. Otherwise the object stays and fails below.
        const QJsonArray books = arrayValue(object, names({"Books", "books"}));
        if (!books.isEmpty())
            payload = books;
        else if (findValue(object, names({"BooksName", "booksName"})).isString())
            payload = QJsonArray{object};
    }

    if (payload.isArray()) {
        QList<Book> books;
        for (const QJsonValue &element : payload.toArray()) {
            // Non-object entries are skipped, but the first book whose content fails aborts the
            // whole list, dropping those already read.
            if (!element.isObject())
                continue;
            Result<Book> book = serverBookFromJson(element.toObject());
            if (!book.ok)
                return R::failure(book.error);
            books.append(std::move(book.value));
        }
        return R::success(std::move(books));
    }
    // An explicit null, e.g. {"data":null}, means no books.
    if (payload.isNull() || payload.isUndefined())
        return R::success({});
    return R::failure({ErrorKind::BadData, QStringLiteral("书目数据不是数组")});
}

QByteArray exportBookJson(const Book &book)
{
    return bookToLocalJson(book);
}

Result<Book> importBookJson(const QByteArray &bytes)
{
    Result<Book> book = bookFromLocalJson(bytes);
    if (!book.ok)
        return book;
    // Only imports are validated here; booksFromServerJson does not call validateBook.
    const Result<void> valid = validateBook(book.value);
    if (!valid.ok)
        return Result<Book>::failure(valid.error);
    return book;
}

} // namespace bw
