// The bytes a client sends on one connection, read the way the server's
// connection layer reads them: request heads one after the other, each with
// its body by Content-Length or chunked. A chunked body must come out the
// same however the bytes are split across reads (the first input byte sets
// the size of the pieces).

#include "FuzzSupport.h"

#include "server/ChunkedBodyDecoder.h"
#include "server/HttpRequestHead.h"

#include <QSet>

using namespace bw;
using namespace bw::server;

namespace {

// Caps the requests read from one input, so a run stops after sixteen heads even when bytes
// remain.
constexpr int kMaxRequestsPerConnection = 16;

// The result of feeding one chunked body: the status of the last feed, the body decoded so far and
// the total bytes the decoder used.
struct Decoded {
    ChunkedBodyDecoder::Status status = ChunkedBodyDecoder::Status::NeedMore;
    QByteArray body;
    qsizetype consumed = 0;
};

// Feeds the input to a single decoder in slices of pieceSize bytes; for example, 10 bytes with
// pieceSize 4 go in as 4, 4 and 2. It stops at the first status other than NeedMore.
Decoded decodeInPieces(QByteArrayView input, qsizetype pieceSize)
{
    ChunkedBodyDecoder decoder;
    Decoded decoded;
    for (qsizetype start = 0; start < input.size();) {
        const QByteArrayView piece = input.sliced(start, std::min(pieceSize, input.size() - start));
        qsizetype consumed = 0;
        decoded.status = decoder.feed(piece, decoded.body, consumed);
        fuzz::require(consumed >= 0 && consumed <= piece.size(), "the decoder uses only what it was given");
        decoded.consumed += consumed;
        if (decoded.status != ChunkedBodyDecoder::Status::NeedMore)
            break;
        // start moves on by the whole piece, so any byte left unused here would never be fed, and
        // the pieced decode would part from the whole one.
        fuzz::require(consumed == piece.size(), "a decoder that needs more used all it was given");
        start += piece.size();
    }
    return decoded;
}

void checkHead(const HttpRequestHead &head)
{
    fuzz::require(!head.method.isEmpty() && !head.target.isEmpty(), "a parsed head has a method and a target");
    fuzz::require(head.minorVersion >= 0 && head.minorVersion <= 9, "HTTP/1.x only");
    fuzz::require(head.contentLength >= 0, "no negative body length");
    fuzz::require(!(head.chunked && head.contentLength > 0), "never two framings at once");
    for (auto it = head.headers.constBegin(); it != head.headers.constEnd(); ++it) {
        fuzz::require(it.key() == it.key().toLower(), "header names are lower case");
        fuzz::require(!it.value().contains('\r') && !it.value().contains('\n') && !it.value().contains('\0'),
                      "no line breaks or NUL in header values");
    }
}

// The only statuses a refused head may carry.
const QSet<int> kRefusals = {400, 417, 431, 501, 505};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The piece size is 1 to 16; a first byte of 35 gives 1 + 35 % 16 = 4.
    const qsizetype pieceSize = 1 + data[0] % 16;
    const QByteArray stream = fuzz::toBytes(data + 1, size - 1);
    QByteArrayView rest(stream);

    for (int request = 0; request < kMaxRequestsPerConnection; ++request) {
        const qsizetype headEnd = findHeadEnd(rest);
        // Without a complete head the connection would wait for more bytes, so the run ends.
        if (headEnd < 0)
            return 0;
        fuzz::require(headEnd > 0 && headEnd <= rest.size(), "the head ends within the bytes");
        HttpRequestHead head;
        const HttpHeadProblem problem = parseRequestHead(rest.first(headEnd), head);
        if (problem.status) {
            fuzz::require(kRefusals.contains(problem.status) && !problem.message.isEmpty(),
                          "a refused head gets a client-error status and a message");
            return 0; // the connection closes after a refusal
        }
        checkHead(head);
        rest = rest.sliced(headEnd);

        // A single feed of all remaining bytes is the reference that the pieced decode must match.
        if (head.chunked) {
            Decoded whole;
            ChunkedBodyDecoder decoder;
            whole.status = decoder.feed(rest, whole.body, whole.consumed);
            const Decoded pieces = decodeInPieces(rest, pieceSize);
            fuzz::require(pieces.status == whole.status, "the same verdict however the body arrives");
            // Only the status is compared for a body that is not done, since what an unfinished
            // decode holds can differ with the split.
            if (whole.status != ChunkedBodyDecoder::Status::Done)
                return 0;
            fuzz::require(pieces.body == whole.body && pieces.consumed == whole.consumed,
                          "the same body however it arrives");
            // The next head starts right after the bytes the chunked body used.
            rest = rest.sliced(whole.consumed);
        } else {
            // The body has not fully arrived, so no further request can be read.
            if (head.contentLength > rest.size())
                return 0;
            rest = rest.sliced(head.contentLength);
        }
    }
    return 0;
}
