#pragma once

#include "ai/AiWordBank.h"
#include "core/Textbook.h"
#include "worksheet/QuestionTypeRegistry.h"
#include "worksheet/WorksheetTypes.h"

#include <QChar>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace bw {

class PinyinTable;
class WordBankService;
class WordPinyin;

// The words of the bank for c that can carry a question: 2 to 4 Han
// characters containing c, reduplicated only for the known AA words, each
// once, in bank order.
QStringList usableWords(const AiWordBank *bank, QChar c);

// Turns the worksheet page's choices and the books into a worksheet: gathers
// the candidate characters, asks the word bank for words, shuffles the
// characters with a seeded generator and lets the chosen question type build
// one question per character.
class WorksheetService : public QObject {
    Q_OBJECT
public:
    using DocumentCallback = std::function<void(const WorksheetDocument &)>;
    using ProgressCallback = std::function<void(int done, int total)>;

    // Neither service is owned; both may be null.
    WorksheetService(WordBankService *wordBank, const PinyinTable *pinyin,
                     QObject *parent = nullptr);
    ~WorksheetService() override;

    // With word readings, a question whose type passes the character's
    // reading through gets the reading of the target within its word as the
    // hint instead (长 in 长城: cháng, not the table's zhǎng). Not owned; may
    // be null (the default), leaving the character table's reading.
    void setWordPinyin(const WordPinyin *words) { m_wordPinyin = words; }

    // Calls onDocument once, possibly before returning, unless a newer
    // generate() or the service's destruction supersedes this one.
    // onProgress may be empty.
    void generate(const QList<Book> &books, const WorksheetRequest &request,
                  DocumentCallback onDocument, ProgressCallback onProgress = {});

    // Ends the generation still running without calling it back.
    void cancel();

    static WorksheetCandidates buildCandidates(const QList<Book> &books,
                                               const WorksheetRequest &request);

    WorksheetDocument buildDocument(const WorksheetCandidates &candidates, const AiWordBank *bank,
                                    const WorksheetRequest &request, bool aiFailed,
                                    const QString &errorText) const;

    const QuestionTypeRegistry &types() const { return m_types; }
    QuestionTypeRegistry &types() { return m_types; }

private:
    QString readingInWord(const WorksheetQuestion &q) const;

    QPointer<WordBankService> m_wordBank;
    const PinyinTable *m_pinyin = nullptr;
    const WordPinyin *m_wordPinyin = nullptr;
    QuestionTypeRegistry m_types;
    int m_generation = 0;
};

} // namespace bw
