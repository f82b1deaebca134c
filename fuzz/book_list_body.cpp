// The body of a book list save, as the server checks it. A list the server
// stores must read back on the client as the same number of books, or the
// account could no longer open its books.

#include "FuzzSupport.h"

#include "core/BookJson.h"
#include "server/BookListBody.h"
#include "server/PackedBookList.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace bw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Result<server::BookListText> checked = server::bookListFromBody(fuzz::toBytes(data, size));
    if (!checked.ok)
        return 0;
    const QByteArray stored = checked.value.text().toByteArray();
    const Result<QByteArray> unpacked = server::unpackBookList(server::packBookList(stored));
    fuzz::require(unpacked.ok && unpacked.value == stored, "the packed list reads back byte for byte");
    const QJsonDocument list = QJsonDocument::fromJson(stored);
    fuzz::require(list.isArray(), "the stored list is a JSON array");
    // As GetBooks sends it: an empty list bare, any other under "Books".
    const QByteArray reply = list.array().isEmpty() ? stored : "{\"Books\":" + stored + '}';
    const Result<QList<Book>> books = booksFromServerJson(reply);
    fuzz::require(books.ok, "the client reads every list the server stores");
    fuzz::require(books.value.size() == list.array().size(), "the client sees every stored book");
    return 0;
}
