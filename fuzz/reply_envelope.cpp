// A server reply body as every reply reader of the client takes it: the
// envelope itself, login, book list (and the books in it), save, chat and
// the model list.

#include "FuzzSupport.h"

#include "core/BookJson.h"
#include "net/AccountEndpoints.h"
#include "net/AiEndpoints.h"
#include "net/ReplyEnvelope.h"

#include <QJsonDocument>

using namespace bw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzz::toBytes(data, size);
    const ReplyEnvelope envelope = parseEnvelope(body);
    fuzz::require(envelope.ok || !envelope.error.message.isEmpty(), "a failing envelope says why");

    const Result<QByteArray> reply = Result<QByteArray>::success(body);
    const Result<LoginInfo> login = loginReply(reply, QStringLiteral("墨笺学伴"));
    fuzz::require(!login.ok || !login.value.token.isEmpty(), "a successful login carries a token");

    const Result<QByteArray> list = bookListReply(reply);
    if (list.ok) {
        fuzz::require(QJsonDocument::fromJson(list.value).isArray(), "the book list is an array text");
        (void)booksFromServerJson(list.value);
    }
    (void)saveBooksReply(reply);
    (void)chatReplyText(reply);
    const Result<QList<ServiceModel>> models = serviceModelsReply(reply);
    if (models.ok)
        (void)pickFallbackModel(models.value);
    return 0;
}
