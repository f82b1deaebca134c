// The AI's word bank answer, as UTF-8 text and as raw UTF-16 (the first byte
// chooses): the JSON reading and the pattern fallback for broken JSON. Every
// word given out is one the word filter accepts for its character.

#include "FuzzSupport.h"

#include "ai/WordBankParser.h"

using namespace bw;

namespace {

void checkBank(const AiWordBank &bank)
{
    for (auto it = bank.words.constBegin(); it != bank.words.constEnd(); ++it) {
        fuzz::require(!it.value().isEmpty(), "no character without words");
        fuzz::require(acceptWords(it.value(), it.key()) == it.value(),
                      "every word passes the word filter, once, at most five");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString answer = fuzz::answerText(data, size);
    const Result<AiWordBank> bank = parseWordBankReply(answer);
    fuzz::require(bank.ok != bank.value.isEmpty(), "success exactly when there are words");
    checkBank(bank.value);
    checkBank(extractWordsByPattern(answer));
    return 0;
}
