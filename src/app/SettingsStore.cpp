/*
 * Keeps the settings as one JSON object in memory, read once by the constructor and written back
 * whole by save(); getters read typed members with fallbacks and setters only insert into that
 * object. The per-user current book lives in a separate object, m_currentBooks, that mirrors the
 * root's "currentBook" member. load() refreshes it from the file, and both setCurrentBook and save
 * copy it back into the root, so the two stay in step. Callers must call save() for any change to
 * reach the disk.
 */
#include "SettingsStore.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace bw {

namespace {
const QString kServerAddress = QStringLiteral("serverAddress");
const QString kStation = QStringLiteral("station");
const QString kTheme = QStringLiteral("theme");
const QString kRememberMe = QStringLiteral("rememberMe");
const QString kLastUserName = QStringLiteral("lastUserName");
const QString kOcrService = QStringLiteral("ocrService");
const QString kOcrModel = QStringLiteral("ocrModel");
const QString kWordService = QStringLiteral("wordService");
const QString kWordModel = QStringLiteral("wordModel");
const QString kCurrentBook = QStringLiteral("currentBook");
const QString kVersion = QStringLiteral("version");
} // namespace

SettingsStore::SettingsStore(QString dataDir)
    : m_dataDir(std::move(dataDir))
{
    // load's result is ignored: a missing or unreadable file just leaves every getter on its
    // fallback.
    QDir().mkpath(m_dataDir);
    load();
}

QString SettingsStore::filePath() const
{
    return QDir(m_dataDir).filePath(QStringLiteral("settings.json"));
}

bool SettingsStore::load()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        // Both objects are reset, so a failed reload forgets earlier values rather than keeping
        // stale ones.
        m_root = {};
        m_currentBooks = {};
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Malformed JSON or a top-level array yields an empty object, yet load still returns true
    // because the file itself opened.
    m_root = document.isObject() ? document.object() : QJsonObject();
    m_currentBooks = m_root.value(kCurrentBook).toObject();
    return true;
}

bool SettingsStore::save()
{
    QDir().mkpath(m_dataDir);
    // Reinserting the map also replaces a "currentBook" member that was not an object with the
    // map, which is empty in that case.
    m_root.insert(kVersion, 1);
    m_root.insert(kCurrentBook, m_currentBooks);
    // True only for SaveOutcome::Saved; an open or commit failure both give false.
    return saveFileAtomically(filePath(), QJsonDocument(m_root).toJson(QJsonDocument::Indented))
        == SaveOutcome::Saved;
}

QString SettingsStore::text(const QString &key, const QString &fallback) const
{
    const QJsonValue value = m_root.value(key);
    // Non-string values count as absent, so "theme": 1 in the file still gives "light".
    return value.isString() ? value.toString() : fallback;
}

QString SettingsStore::serverAddress() const { return text(kServerAddress, kDefaultServerAddress); }
QString SettingsStore::station() const { return text(kStation, kDefaultStation); }
QString SettingsStore::theme() const { return text(kTheme, kDefaultTheme); }
QString SettingsStore::lastUserName() const { return text(kLastUserName); }
QString SettingsStore::ocrService() const { return text(kOcrService); }
QString SettingsStore::ocrModel() const { return text(kOcrModel); }
QString SettingsStore::wordService() const { return text(kWordService); }
QString SettingsStore::wordModel() const { return text(kWordModel); }

bool SettingsStore::rememberMe() const
{
    const QJsonValue value = m_root.value(kRememberMe);
    // Only a real JSON true counts; the string "true" or the number 1 gives false.
    return value.isBool() && value.toBool();
}

// Server address, station, service and model names are trimmed on the way in; theme and user name
// are stored exactly as given.
void SettingsStore::setServerAddress(const QString &address) { m_root.insert(kServerAddress, address.trimmed()); }
void SettingsStore::setStation(const QString &station) { m_root.insert(kStation, station.trimmed()); }
void SettingsStore::setTheme(const QString &theme) { m_root.insert(kTheme, theme); }
void SettingsStore::setRememberMe(bool remember) { m_root.insert(kRememberMe, remember); }
void SettingsStore::setLastUserName(const QString &userName) { m_root.insert(kLastUserName, userName); }
void SettingsStore::setOcrService(const QString &service) { m_root.insert(kOcrService, service.trimmed()); }
void SettingsStore::setOcrModel(const QString &model) { m_root.insert(kOcrModel, model.trimmed()); }
void SettingsStore::setWordService(const QString &service) { m_root.insert(kWordService, service.trimmed()); }
void SettingsStore::setWordModel(const QString &model) { m_root.insert(kWordModel, model.trimmed()); }

QString SettingsStore::currentBook(const QString &userName) const
{
    // An unknown user name or a non-string value gives a null string.
    const QJsonValue value = m_currentBooks.value(userName);
    return value.isString() ? value.toString() : QString();
}

void SettingsStore::setCurrentBook(const QString &userName, const QString &bookName)
{
    m_currentBooks.insert(userName, bookName);
    m_root.insert(kCurrentBook, m_currentBooks);
}

} // namespace bw
