/*
 * Checks a book list save in one pass over the raw bytes with JsonScanner, without building a JSON
 * document. readObject reads an object's members and hands each value to the reader for its level:
 * readTopValue for the outer object, readBookValue for each book, or a plain skip. readBooks
 * checks each book as soon as it has been read, keeps only the first problem found, and collects
 * book names in m_names for the duplicate check. Once the whole body has scanned as valid JSON,
 * read picks the Books member and returns its array's span in the original body.
 */
#include "server/BookListBody.h"

#include "server/JsonScanner.h"

#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <optional>

namespace bw::server {

namespace {

const QString kBooks = QStringLiteral("Books");
const QString kName = QStringLiteral("BooksName");
const QString kContent = QStringLiteral("BooksContent");
const QString kType = QStringLiteral("BooksType");
const QString kRemark = QStringLiteral("Remark");

Result<BookListText> refuse(const QString &message)
{
    return Result<BookListText>::failure(AppError(ErrorKind::InvalidInput, message));
}

bool sameName(const QString &key, const QString &name)
{
    return key.compare(name, Qt::CaseInsensitive) == 0;
}

// One member of an object, with what was learnt while reading its value.
struct Member {
    QString key;
    qsizetype index = 0;
    char kind = 0;      // first byte of the value: '"', '[', '{', 't', 'f', 'n' or a number
    QByteArray text;    // a string's content, for the members that need it
    QString problem;    // of a book array, or of a book list's content
    qsizetype items = 0; // of a book array
    qsizetype start = 0; // where the value starts and ends in the body
    qsizetype end = 0;
};

// The member a lookup by name finds: QJsonObject keeps the last of equal
// keys and walks keys in ascending order; the first match ignoring case wins.
std::optional<Member> findMember(QList<Member> members, const QString &name)
{
    // The sort is stable, so keys that are exactly equal keep their document order and the last of
    // each run is the last occurrence; e.g. keys "books", "Books", "books" sort to "Books",
    // "books", "books", and "Books" is matched first.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member &a, const Member &b) { return a.key < b.key; });
    for (qsizetype i = 0; i < members.size(); ++i) {
        const bool lastOfEqualKeys = i + 1 == members.size() || members.at(i + 1).key != members.at(i).key;
        if (lastOfEqualKeys && sameName(members.at(i).key, name))
            return members.at(i);
    }
    return std::nullopt;
}

qsizetype byteOrderMarkLength(const QByteArray &body)
{
    // These are the UTF-8 byte order mark bytes.
    return body.startsWith("\xEF\xBB\xBF") ? 3 : 0;
}

class BookListReader {
public:
    // m_skipped is declared before m_scanner, so it is already set when the scanner's view is cut
    // from the body.
    explicit BookListReader(const QByteArray &body)
        : m_body(body), m_skipped(byteOrderMarkLength(body)), m_scanner(QByteArrayView(body).sliced(m_skipped))
    {
    }

    Result<BookListText> read();

private:
    using ValueReader = bool (BookListReader::*)(Member &member);

    bool readObject(QList<Member> &members, ValueReader readValue, int depth);
    bool readTopValue(Member &member);
    bool readBookValue(Member &member);
    bool readBooks(Member &member);
    QString bookProblem(const QList<Member> &book, qsizetype index);
    void noteProblem(QString &slot, const QString &problem)
    {
        if (slot.isEmpty())
            slot = problem;
    }

    // Refers to the caller's body, so the reader must not outlive it; read copies it into the
    // result, which shares its bytes.
    const QByteArray &m_body;
    const qsizetype m_skipped; // a byte order mark is tolerated before the document
    JsonScanner m_scanner;
    QSet<QString> m_names;
    QByteArray m_content;
};

bool BookListReader::readObject(QList<Member> &members, ValueReader readValue, int depth)
{
    if (!m_scanner.consume('{'))
        return false;
    // An empty object yields no members and counts as read.
    if (m_scanner.consume('}'))
        return true;
    do {
        Member member;
        QByteArray key;
        if (!m_scanner.readString(key) || !m_scanner.consume(':'))
            return false;
        member.key = QString::fromUtf8(key);
        member.index = members.size();
        m_scanner.skipWhitespace();
        member.kind = m_scanner.peek();
        member.start = m_scanner.offset();
        // The number given to skipValue is the nesting level of the skipped value: 1 for outer
        // members, 2 for items of Books, 3 for members of a book.
        const bool ok = readValue ? (this->*readValue)(member) : m_scanner.skipValue(depth);
        if (!ok)
            return false;
        member.end = m_scanner.offset();
        members.append(member);
    } while (m_scanner.consume(','));
    return m_scanner.consume('}');
}

bool BookListReader::readTopValue(Member &member)
{
    // Only a Books member, in any case, holding an array is read item by item; every other member
    // is skipped unchecked.
    if (sameName(member.key, kBooks) && member.kind == '[')
        return readBooks(member);
    return m_scanner.skipValue(1);
}

bool BookListReader::readBooks(Member &member)
{
    // The opening bracket is known to be there because the member's kind was '['.
    m_scanner.consume('[');
    if (m_scanner.consume(']'))
        return true;
    qsizetype index = 0;
    do {
        m_scanner.skipWhitespace();
        // A non-object item is skipped and noted by its 1-based position; scanning goes on, so a
        // syntax error later still makes the whole body invalid JSON.
        if (m_scanner.peek() != '{') {
            if (!m_scanner.skipValue(2))
                return false;
            noteProblem(member.problem, QStringLiteral("第 %1 本书的格式不正确").arg(index + 1));
        } else {
            QList<Member> book;
            if (!readObject(book, &BookListReader::readBookValue, 3))
                return false;
            // bookProblem runs for each book even after a problem was noted, so every name still
            // enters m_names.
            noteProblem(member.problem, bookProblem(book, index));
        }
        ++index;
    } while (m_scanner.consume(','));
    // For example, [{...},{...}] gives 2.
    member.items = index;
    return m_scanner.consume(']');
}

bool BookListReader::readBookValue(Member &member)
{
    // Only string values of the name and the content are decoded; everything else is skipped at
    // book depth.
    const bool wanted = sameName(member.key, kName) || sameName(member.key, kContent);
    if (!wanted || member.kind != '"')
        return m_scanner.skipValue(3);
    if (!sameName(member.key, kContent))
        return m_scanner.readString(member.text);
    // The units: decoded into space that is reused from book to book, and
    // checked right away.
    m_content.resize(0);
    if (!m_scanner.readString(m_content, true))
        return false;
    if (!JsonScanner::isArrayDocument(m_content, true))
        member.problem = QStringLiteral("BooksContent");
    return true;
}

// The reason a book cannot be stored, or an empty text.
QString BookListReader::bookProblem(const QList<Member> &book, qsizetype index)
{
    const auto name = findMember(book, kName);
    const QString bookName = name && name->kind == '"' ? QString::fromUtf8(name->text) : QString();
    // A missing name, a non-string name and a name of only whitespace all give the same message.
    if (bookName.trimmed().isEmpty())
        return QStringLiteral("第 %1 本书缺少书名（BooksName）").arg(index + 1);
    // Names are told apart exactly as the program tells them apart.
    if (m_names.contains(bookName))
        return QStringLiteral("书名重复：《%1》").arg(bookName);
    // The name is recorded before the rest of the book is checked, so it counts as taken even if
    // this book fails below.
    m_names.insert(bookName);

    const auto content = findMember(book, kContent);
    if (!content || content->kind != '"')
        return QStringLiteral("《%1》缺少内容（BooksContent 必须是文本）").arg(bookName);
    if (!content->problem.isEmpty())
        return QStringLiteral("《%1》的内容不是有效的单元列表（BooksContent 必须是 JSON 数组）").arg(bookName);
    // Type and remark may be absent, but when present they must be strings.
    for (const auto &[member, label] : {std::pair{kType, QStringLiteral("类型")},
                                        std::pair{kRemark, QStringLiteral("备注")}}) {
        const auto found = findMember(book, member);
        if (found && found->kind != '"')
            return QStringLiteral("《%1》的%2（%3）必须是文本").arg(bookName, label, member);
    }
    return {};
}

Result<BookListText> BookListReader::read()
{
    m_scanner.skipWhitespace();
    if (m_scanner.peek() != '{') {
        // Tells a broken body from a well-formed one of the wrong shape: "[1" is invalid JSON,
        // while "[1]" is told that an object holding Books is required.
        if (!m_scanner.skipValue() || (m_scanner.skipWhitespace(), !m_scanner.atEnd()))
            return refuse(QStringLiteral("请求内容不是有效的 JSON"));
        return refuse(QStringLiteral("请求内容必须是包含书本列表（Books）的对象"));
    }
    QList<Member> top;
    if (!readObject(top, &BookListReader::readTopValue, 0))
        return refuse(QStringLiteral("请求内容不是有效的 JSON"));
    m_scanner.skipWhitespace();
    // Anything but whitespace after the closing brace makes the body invalid JSON.
    if (!m_scanner.atEnd())
        return refuse(QStringLiteral("请求内容不是有效的 JSON"));

    const auto books = findMember(top, kBooks);
    if (!books || books->kind != '[')
        return refuse(QStringLiteral("请求缺少书本列表（Books 必须是数组）"));
    if (!books->problem.isEmpty())
        return refuse(books->problem);
    BookListText list;
    list.bookCount = books->items;
    // An empty array is stored as the exact bytes "[]", so "[ ]" with spaces is stored as "[]".
    if (books->items == 0) {
        list.body = QByteArrayLiteral("[]");
        list.size = 2;
    } else {
        list.body = m_body;
        // The scanner's offsets leave out the byte order mark, so with one present a value at
        // scanner offset 10 starts at byte 13 of the body.
        list.start = m_skipped + books->start;
        // end is the offset just after the closing bracket, so the span runs from '[' to ']'
        // inclusive.
        list.size = books->end - books->start;
    }
    return Result<BookListText>::success(list);
}

} // namespace

Result<BookListText> bookListFromBody(const QByteArray &body)
{
    return BookListReader(body).read();
}

} // namespace bw::server
