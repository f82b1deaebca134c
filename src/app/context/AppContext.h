#pragma once

#include <QString>

#include <memory>

namespace bw {

class AppLogger;
class SettingsStore;
class ICredentialStore;
class IApiClient;
class AuthService;
class BookRepository;
class PinyinTable;
class WordPinyin;
class ITtsService;
class WordBankService;
class ILessonOcrService;
class DraftStore;

// Owns every long-lived service of one run. Members are built in declaration
// order and destroyed in reverse, so no service outlives what it was given.
// Pages borrow the services and never delete them.
struct AppContext {
    QString dataDir;
    std::unique_ptr<AppLogger> logger;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<ICredentialStore> credentials;
    std::unique_ptr<IApiClient> api;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<BookRepository> books;
    std::unique_ptr<PinyinTable> pinyin;
    // Readings of characters within words, over pinyin; reads its word file
    // on first use.
    std::unique_ptr<WordPinyin> wordPinyin;
    std::unique_ptr<ITtsService> tts;
    std::unique_ptr<WordBankService> wordBank;
    std::unique_ptr<ILessonOcrService> lessonOcr;
    std::unique_ptr<DraftStore> drafts;

    AppContext();
    ~AppContext();
    AppContext(const AppContext &) = delete;
    AppContext &operator=(const AppContext &) = delete;

    // Builds the context for the given data folder, or the default one when
    // the override is empty. Never fails.
    static std::unique_ptr<AppContext> create(const QString &dataDirOverride);
};

} // namespace bw
