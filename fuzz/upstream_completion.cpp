// An upstream AI service's answer to a chat completion, as the server reads
// it before anything reaches the client. The first byte picks the HTTP
// status, the rest is the body. Whatever the service sends, the client gets
// either the answer text or one of this server's own messages.

#include "FuzzSupport.h"

#include "server/ChatCompletion.h"

#include <array>

using namespace bw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static constexpr std::array<int, 16> kStatuses{200, 200, 200, 200, 201, 301, 400, 401,
                                                  403, 404, 408, 413, 429, 500, 502, 503};
    if (size == 0)
        return 0;
    const int status = kStatuses[data[0] % kStatuses.size()];
    const QByteArray body = fuzz::toBytes(data + 1, size - 1);

    const server::CompletionOutcome outcome = server::readCompletion(QStringLiteral("fuzz"), status, body);
    if (outcome.answer.success) {
        fuzz::require(status < 300, "only a successful status carries an answer");
        fuzz::require(!outcome.answer.message.trimmed().isEmpty(), "an answer has text");
    } else {
        fuzz::require(outcome.answer.message.contains(QStringLiteral("AI 服务")),
                      "a failure is told in the server's own words");
    }
    return 0;
}
