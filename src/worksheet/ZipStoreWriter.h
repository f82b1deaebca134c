#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace bw {

// The standard ZIP checksum (reflected polynomial 0xEDB88320).
quint32 crc32(const QByteArray &data);

// Writes a ZIP archive whose entries are stored without compression, in
// memory. Every entry carries the same modification time: the local time
// when the writer was created.
class ZipStoreWriter {
public:
    ZipStoreWriter();
    explicit ZipStoreWriter(const QDateTime &modified);

    // Appends the entry's local header and data.
    void addFile(const QString &name, const QByteArray &data);

    // The finished archive: the entries, their central directory and the
    // end record.
    QByteArray finish();

private:
    struct Entry {
        QByteArray name;
        quint32 crc = 0;
        quint32 size = 0;
        quint32 offset = 0;
    };

    QByteArray m_archive;
    QList<Entry> m_entries;
    quint16 m_dosTime = 0;
    quint16 m_dosDate = 0;
};

} // namespace bw
