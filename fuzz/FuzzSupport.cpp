/*
 * Shared set-up for the fuzz targets: one Qt application object with Qt messages dropped, two ways
 * of turning fuzzer bytes into text, and aborts on a failed file write or a broken invariant so
 * that libFuzzer keeps the input.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bw::fuzz {

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

void startQt(int *argc, char ***argv, bool gui)
{
    // A second call leaves the existing application object alone.
    if (QCoreApplication::instance())
        return;
    qInstallMessageHandler(dropMessage);
    // The application object keeps the argument vector; libFuzzer's own is
    // still used by the fuzzer after this returns, so Qt gets a copy.
    static int qtArgc = 1;
    // Static so the array outlives this call; it carries the fuzzer's program name when one was
    // passed, otherwise "fuzz".
    static char *qtArgv[] = {(argc && *argc > 0) ? (*argv)[0] : const_cast<char *>("fuzz"), nullptr};
    if (gui) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(qtArgc, qtArgv);
    } else {
        new QCoreApplication(qtArgc, qtArgv);
    }
}

QString toUtf16(const uint8_t *data, size_t size)
{
    // An odd trailing byte is dropped: 5 bytes give 2 code units from the first 4 bytes, read in
    // the host's byte order.
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, size / 2 * 2);
    return text;
}

QString answerText(const uint8_t *data, size_t size)
{
    if (size > 0 && data[0] == 0xFF)
        return toUtf16(data + 1, size - 1);
    return QString::fromUtf8(toBytes(data, size));
}

void writeFileOrDie(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

void require(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

} // namespace bw::fuzz
