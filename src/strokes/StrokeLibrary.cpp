/*
 * Loads the stroke data once per library and passes every query on to the parsed StrokeFile. The
 * data comes either from a compiled-in resource, read where it lies, or from a file. Each query
 * goes through file(), which calls load() first. So the first query on any thread reads and parses
 * the data, and later queries reuse m_loadResult and m_file. A failed read or parse leaves m_file
 * as a default StrokeFile with no characters counted.
 */
#include "StrokeLibrary.h"

#include <QFile>
#include <QResource>

// The compiled-in data sits in a library of its own; naming its initialiser
// here is what makes the linker keep it.
static void registerBuiltInStrokeData()
{
    Q_INIT_RESOURCE(strokes);
}

namespace bw {

namespace {

// A resource stored without compression is used where it lies in the
// program's image: no copy, and only the pages of looked-up characters are
// ever read from disk.
Result<QByteArray> readBytes(const QString &path)
{
    // Only an uncompressed resource is borrowed in place, since a compressed one would hand back
    // packed bytes. Compressed resources and paths that are not resources fall through to QFile,
    // which yields the plain contents.
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
        && resource.data())
        return Result<QByteArray>::success(QByteArray::fromRawData(
            reinterpret_cast<const char *>(resource.data()), resource.size()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QByteArray>::failure(AppError(ErrorKind::NotFound,
            QStringLiteral("找不到笔画数据"), path + QStringLiteral(": ") + file.errorString()));
    // The whole file is copied into a QByteArray that owns its bytes, so the parsed StrokeFile
    // keeps them alive for as long as it lives.
    return Result<QByteArray>::success(file.readAll());
}

} // namespace

QString StrokeLibrary::builtInPath()
{
    // Registering here means that building a library with the default path registers the resource
    // before that path is opened. Later calls skip the registration.
    static std::once_flag registered;
    std::call_once(registered, registerBuiltInStrokeData);
    return QStringLiteral(":/strokes/strokes.bin");
}

const StrokeLibrary &StrokeLibrary::builtIn()
{
    // Constructed on the first call, with C++ guaranteeing a single initialisation across threads;
    // the data itself is still read only on its first query.
    static const StrokeLibrary library;
    return library;
}

StrokeLibrary::StrokeLibrary(QString path)
    : m_path(std::move(path))
{
}

Result<void> StrokeLibrary::load() const
{
    // Concurrent first callers wait until the lambda returns. A failure is kept like a success, so
    // a failed read is never retried.
    std::call_once(m_loadOnce, [this] {
        Result<QByteArray> bytes = readBytes(m_path);
        if (!bytes.ok) {
            m_loadResult = Result<void>::failure(bytes.error);
            return;
        }
        Result<StrokeFile> parsed = StrokeFile::parse(std::move(bytes.value));
        if (!parsed.ok) {
            m_loadResult = Result<void>::failure(parsed.error);
            return;
        }
        // m_file is assigned only once both the read and the parse succeed.
        m_file = std::move(parsed.value);
        m_loadResult = Result<void>::success();
    });
    return m_loadResult;
}

const StrokeFile &StrokeLibrary::file() const
{
    // The load result is ignored here; after a failure the queries see the empty default file.
    load();
    return m_file;
}

std::optional<CharacterStrokes> StrokeLibrary::find(char32_t character) const
{
    return file().find(character);
}

std::optional<CharacterStrokes> StrokeLibrary::find(QStringView character) const
{
    // singleCharacter returns 0 both for no character and for several, so either case finds
    // nothing.
    const char32_t single = singleCharacter(character);
    return single ? find(single) : std::nullopt;
}

bool StrokeLibrary::contains(char32_t character) const
{
    return file().contains(character);
}

int StrokeLibrary::strokeCount(char32_t character) const
{
    return file().strokeCount(character);
}

qsizetype StrokeLibrary::characterCount() const
{
    return file().characterCount();
}

char32_t StrokeLibrary::characterAt(qsizetype index) const
{
    return file().characterAt(index);
}

char32_t singleCharacter(QStringView text)
{
    // For example, one non-surrogate unit returns its own value, while the pair D840 DC00 gives
    // 0x10000 + (0x40 << 10) = 0x20000. A lone surrogate, or any longer text, gives 0.
    if (text.size() == 1 && !text[0].isSurrogate())
        return text[0].unicode();
    if (text.size() == 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return 0;
}

} // namespace bw
