/*
 * Saves bytes through QSaveFile, mapping each failure to a SaveOutcome.
 */
#include "AtomicFile.h"

#include <QSaveFile>

namespace bw {

SaveOutcome saveFileAtomically(const QString &path, const QByteArray &bytes,
                               std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return SaveOutcome::OpenFailed;
    // Permissions go on the temporary file before any byte is written; a refusal discards it as
    // OpenFailed.
    if (permissions && !file.setPermissions(*permissions)) {
        file.cancelWriting();
        return SaveOutcome::OpenFailed;
    }
    // A short write discards the temporary file, and the target stays untouched.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return SaveOutcome::CommitFailed;
    }
    return file.commit() ? SaveOutcome::Saved : SaveOutcome::CommitFailed;
}

} // namespace bw
