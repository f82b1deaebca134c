#pragma once

#include "core/Result.h"
#include "net/ApiTypes.h"

#include <QByteArray>
#include <QString>

namespace bw {

// Request paths of the account side of the server.
inline const QString kLoginPath = QStringLiteral("Login/v2");
inline const QString kGetBooksPath = QStringLiteral("Scrivo/GetBooks");
inline const QString kSaveBooksPath = QStringLiteral("Scrivo/SaveBook");

// Reply readers. Each takes the transport's result: a transport failure is
// passed on unchanged, then the body's envelope is unpacked and a failing
// envelope passed on unchanged.

// The token and names of a login reply; station is the one that was sent.
Result<LoginInfo> loginReply(const Result<QByteArray> &reply, const QString &station);

// The account's books as the compact JSON text of an array of server-form
// book objects ("[]" when the reply carries none).
Result<QByteArray> bookListReply(const Result<QByteArray> &reply);

// True unless the payload is the boolean false.
Result<bool> saveBooksReply(const Result<QByteArray> &reply);

} // namespace bw
