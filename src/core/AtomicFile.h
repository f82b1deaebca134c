#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace bw {

enum class SaveOutcome { Saved, OpenFailed, CommitFailed };

// Writes the bytes to a temporary file beside the target and renames it over
// the target, so that a failed write never leaves a partial file behind.
// When permissions are given, the file carries them from its creation on.
SaveOutcome saveFileAtomically(const QString &path, const QByteArray &bytes,
                               std::optional<QFileDevice::Permissions> permissions = {});

} // namespace bw
