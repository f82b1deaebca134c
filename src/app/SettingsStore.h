#pragma once

#include <QJsonObject>
#include <QString>

namespace bw {

// The server the program talks to when the settings name none.
inline const QString kDefaultServerAddress = QStringLiteral("https://api.brushwise.app:443/");
inline const QString kDefaultStation = QStringLiteral("墨笺学伴");
inline const QString kDefaultTheme = QStringLiteral("light");

// Preferences and a little login memory in "settings.json" in the data folder.
// Setters change memory only; save() writes the whole object atomically and
// keeps members this store does not know.
class SettingsStore {
public:
    explicit SettingsStore(QString dataDir);

    QString filePath() const;
    bool load();
    bool save();

    QString serverAddress() const;
    QString station() const;
    QString theme() const;
    bool rememberMe() const;
    QString lastUserName() const;
    QString ocrService() const;
    QString ocrModel() const;
    QString wordService() const;
    QString wordModel() const;

    void setServerAddress(const QString &address);
    void setStation(const QString &station);
    void setTheme(const QString &theme);
    void setRememberMe(bool remember);
    void setLastUserName(const QString &userName);
    void setOcrService(const QString &service);
    void setOcrModel(const QString &model);
    void setWordService(const QString &service);
    void setWordModel(const QString &model);

    QString currentBook(const QString &userName) const;
    void setCurrentBook(const QString &userName, const QString &bookName);

private:
    QString text(const QString &key, const QString &fallback = {}) const;

    QString m_dataDir;
    QJsonObject m_root;
    QJsonObject m_currentBooks;
};

} // namespace bw
