#pragma once

#include "ICredentialStore.h"
#include "UserKeyProtector.h"

#include <QJsonObject>

namespace bw {

// "credentials.dat" in the data folder: a compact JSON object whose members
// hold the Base64 text of each value's protected blob. Every operation reads
// the file afresh and writes it back whole.
class SodiumCredentialStore : public ICredentialStore {
public:
    explicit SodiumCredentialStore(const QString &dataDir,
                                   UserKeyProtector protector = UserKeyProtector());

    const QString &filePath() const { return m_filePath; }

    Result<QString> load(const QString &key) override;
    Result<void> save(const QString &key, const QString &value) override;
    Result<void> remove(const QString &key) override;

private:
    QJsonObject readFile() const;
    Result<void> writeFile(const QJsonObject &object) const;

    QString m_filePath;
    UserKeyProtector m_protector;
};

} // namespace bw
