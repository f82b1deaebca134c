#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// The libFuzzer entry point every target defines. Targets that need set-up
// also define extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace bw::fuzz {

// Creates the application object once (QGuiApplication on the offscreen
// platform when gui is set) and silences Qt's own messages, which would
// otherwise flood the fuzzer's output.
void startQt(int *argc, char ***argv, bool gui = false);

inline QByteArray toBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input as raw UTF-16 code units, so that lone surrogates and other text
// no UTF-8 decoder would produce reach the code under test.
QString toUtf16(const uint8_t *data, size_t size);

// An AI model's answer: raw UTF-16 when the first byte is 0xFF (the rest of
// the input), UTF-8 text otherwise.
QString answerText(const uint8_t *data, size_t size);

// Writes the whole file or aborts: a target that cannot set up its input
// must not report a clean run.
void writeFileOrDie(const QString &path, const QByteArray &bytes);

// Stops the run with a message when an invariant of the code under test
// does not hold; libFuzzer keeps the input as a crash.
void require(bool condition, const char *what);

} // namespace bw::fuzz
