/*
 * Builds worksheets from the chosen lessons. buildCandidates walks each selection through
 * collectSelection and LessonCollector, so each lesson counts once, and turns the chosen character
 * classes into one string of unique Han characters. generate sends those characters to the word
 * bank and drops any callback whose generation number has since changed. buildDocument picks the
 * question type, with a fallback to the default, and shuffles the characters by the document's
 * seed. It then asks the type for one question per character, checks each result and uses each
 * word at most once.
 */
#include "worksheet/WorksheetService.h"

#include "ai/WordBankParser.h"
#include "ai/WordBankService.h"
#include "app/PinyinTable.h"
#include "app/WordPinyin.h"
#include "core/TextbookText.h"
#include "worksheet/FillBlankType.h"
#include "worksheet/SeededShuffle.h"

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

namespace bw {

namespace {

// Label used when no selection matched a book, so the label list stayed empty.
const QString kNoScopeLabel = QStringLiteral("未选择范围");
// Joins book, unit and lesson names inside one selection's label.
const QString kSeparator = QStringLiteral(" · ");

// A fixed order, since iterating the request's QSet has no defined order; this keeps the
// concatenated characters and the class labels the same from run to run.
constexpr int kClassOrder[] = {int(WorksheetCharClass::Writing), int(WorksheetCharClass::Reading),
                               int(WorksheetCharClass::Text)};

// True for an empty text as well; usableWords rejects such words earlier by their length.
bool allHan(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return isHan(ch); });
}

// Collects what the chosen lessons contribute, each lesson once however many
// selections cover it.
class LessonCollector {
public:
    // Lessons are told apart by address, so the books must stay unchanged while one collector is
    // in use. Titles and contents go into context one per line. A lesson without content adds only
    // its title line.
    void visit(const Lesson &lesson)
    {
        if (m_visited.contains(&lesson))
            return;
        m_visited.insert(&lesson);
        writing += lesson.writingWords;
        reading += lesson.readingWords;
        text += lesson.title;
        text += lesson.content;
        if (!context.isEmpty())
            context += QLatin1Char('\n');
        context += lesson.title;
        if (!lesson.content.isEmpty()) {
            context += QLatin1Char('\n');
            context += lesson.content;
        }
    }

    // Keeps the first-seen order and skips empty or repeated labels.
    void addLabel(const QString &label)
    {
        if (!label.isEmpty() && !labels.contains(label))
            labels.append(label);
    }

    // Raw concatenations that may repeat characters; buildCandidates removes repeats with
    // uniqueHan.
    QString writing, reading, text, context;
    QStringList labels;

private:
    QSet<const Lesson *> m_visited;
};

// The first book of that name, or null, in which case the selection is skipped.
const Book *findBook(const QList<Book> &books, const QString &name)
{
    for (const Book &book : books) {
        if (book.name == name)
            return &book;
    }
    return nullptr;
}

// A lesson id wins over a unit id. The first lesson with that id is taken, from every unit when
// the unit id is empty. When nothing matches, neither lessons nor a label are added. A unit id
// alone takes the first unit with that id. No ids takes the whole book, and its label is added
// even when the book has no lessons.
void collectSelection(const Book &book, const ScopeSelection &selection, LessonCollector &out)
{
    if (!selection.lessonId.isEmpty()) {
        for (const Unit &unit : book.units) {
            if (!selection.unitId.isEmpty() && unit.id != selection.unitId)
                continue;
            for (const Lesson &lesson : unit.lessons) {
                if (lesson.id == selection.lessonId) {
                    out.visit(lesson);
                    out.addLabel(book.name + kSeparator + unit.name + kSeparator + lesson.name);
                    return;
                }
            }
        }
        return;
    }
    if (!selection.unitId.isEmpty()) {
        for (const Unit &unit : book.units) {
            if (unit.id != selection.unitId)
                continue;
            for (const Lesson &lesson : unit.lessons)
                out.visit(lesson);
            out.addLabel(book.name + kSeparator + unit.name);
            return;
        }
        return;
    }
    for (const Unit &unit : book.units) {
        for (const Lesson &lesson : unit.lessons)
            out.visit(lesson);
    }
    out.addLabel(book.name);
}

// Returns an empty text for an int outside the enumeration.
QString scopeCharsOf(const Scope &scope, int charClass)
{
    switch (WorksheetCharClass(charClass)) {
    case WorksheetCharClass::Writing: return scope.writingChars;
    case WorksheetCharClass::Reading: return scope.readingChars;
    case WorksheetCharClass::Text: return scope.textChars;
    }
    return {};
}

// 0 becomes 1 because a request seed of 0 means "choose at random". A document's seed is therefore
// never 0, and passing it back in a request reproduces the same shuffle.
quint32 randomSeed()
{
    const quint32 value = QRandomGenerator::global()->generate();
    return value == 0 ? 1 : value;
}

} // namespace

// Entries are trimmed before they are checked. For 春, the entry " 春天 " gives 春天, while 春 alone,
// five-character words and words with non-Han characters are dropped. A word whose first two
// characters match is kept only when REDUPLICATED_WORDS lists it. A null bank gives an empty list.
QStringList usableWords(const AiWordBank *bank, QChar c)
{
    QStringList usable;
    if (!bank)
        return usable;
    const QString single(c);
    for (const QString &entry : bank->words.value(c)) {
        const QString word = entry.trimmed();
        if (word == single || word.size() < 2 || word.size() > 4 || !word.contains(c)
            || !allHan(word))
            continue;
        if (word.at(0) == word.at(1) && !REDUPLICATED_WORDS.contains(word))
            continue;
        if (!usable.contains(word))
            usable.append(word);
    }
    return usable;
}

// FillBlankType is the only type registered here; more can be added through types().
WorksheetService::WorksheetService(WordBankService *wordBank, const PinyinTable *pinyin,
                                   QObject *parent)
    : QObject(parent)
    , m_wordBank(wordBank)
    , m_pinyin(pinyin)
{
    m_types.registerType(std::make_unique<FillBlankType>());
}

WorksheetService::~WorksheetService()
{
    // Also stops a word bank request still running. Pending callbacks see the QPointer go null
    // anyway.
    cancel();
}

void WorksheetService::cancel()
{
    // Bumping the counter makes isCurrent() false for every callback of earlier generate() calls.
    ++m_generation;
    if (m_wordBank)
        m_wordBank->cancel();
}

void WorksheetService::generate(const QList<Book> &books, const WorksheetRequest &request,
                                DocumentCallback onDocument, ProgressCallback onProgress)
{
    // This call's number; a later generate() or cancel() makes it stale.
    const int generation = ++m_generation;
    const WorksheetCandidates candidates = buildCandidates(books, request);
    // Without characters or without a word bank, the document is built at once with no bank. It
    // then carries the no-characters note or the no-words note instead of questions.
    if (candidates.chars.isEmpty() || !m_wordBank) {
        onDocument(buildDocument(candidates, nullptr, request, false, QString()));
        return;
    }

    // The word bank is asked about exactly the candidate characters, placed in writingChars
    // whatever classes they came from.
    Scope scope = candidates.scope;
    scope.writingChars = candidates.chars;
    // Lets the callbacks detect that the service was destroyed before the word bank answered.
    const QPointer<WorksheetService> self(this);
    auto isCurrent = [self, generation] { return self && self->m_generation == generation; };

    m_wordBank->buildWordBank(
        scope,
        [isCurrent, self, candidates, request, onDocument](Result<AiWordBank> result) {
            if (!isCurrent())
                return;
            // On failure the document has aiFailed set and notes the error text, without
            // questions.
            const WorksheetDocument document = result.ok
                ? self->buildDocument(candidates, &result.value, request, false, QString())
                : self->buildDocument(candidates, nullptr, request, true, result.error.message);
            onDocument(document);
        },
        [isCurrent, onProgress](int done, int total) {
            if (isCurrent() && onProgress)
                onProgress(done, total);
        });
}

// Static and free of service state. Unknown book names only shrink the result.
WorksheetCandidates WorksheetService::buildCandidates(const QList<Book> &books,
                                                      const WorksheetRequest &request)
{
    LessonCollector collected;
    for (const ScopeSelection &selection : request.selections) {
        if (const Book *book = findBook(books, selection.bookName))
            collectSelection(*book, selection, collected);
    }

    WorksheetCandidates candidates;
    Scope &scope = candidates.scope;
    // Taken from the first selection even when that book is not found.
    if (!request.selections.isEmpty())
        scope.bookName = request.selections.first().bookName;
    scope.writingChars = uniqueHan(collected.writing);
    scope.readingChars = uniqueHan(collected.reading);
    scope.textChars = uniqueHan(collected.text);
    scope.lessonsJson = collected.context; // plain lesson text as the words' context

    // Several selections give, for example, "BookA · Unit1、BookB".
    candidates.label =
        collected.labels.isEmpty() ? kNoScopeLabel : collected.labels.join(QStringLiteral("、"));
    scope.title = candidates.label;

    // Only a single selection narrows the level. Several selections stay at Book level with empty
    // unit and lesson ids.
    scope.level = ScopeLevel::Book;
    if (request.selections.size() == 1) {
        const ScopeSelection &only = request.selections.first();
        scope.unitId = only.unitId;
        scope.lessonId = only.lessonId;
        if (!only.lessonId.isEmpty())
            scope.level = ScopeLevel::Lesson;
        else if (!only.unitId.isEmpty())
            scope.level = ScopeLevel::Unit;
    }

    QString chosen;
    // For the classes {Reading, Writing}, the writing characters come first, then the reading
    // ones, with labels in that order too.
    for (const int charClass : kClassOrder) {
        if (!request.charClasses.contains(charClass))
            continue;
        candidates.classLabels.append(worksheetCharClassName(charClass));
        chosen += scopeCharsOf(scope, charClass);
    }
    // Removes characters that appear in more than one chosen class.
    candidates.chars = uniqueHan(chosen);
    return candidates;
}

QString WorksheetService::readingInWord(const WorksheetQuestion &q) const
{
    // Falls back to the question's own pinyin when there are no word readings or the word gives no
    // reading for the target.
    const QString reading = m_wordPinyin ? m_wordPinyin->readingAt(q.word, targetPosition(q)) : QString();
    return reading.isEmpty() ? q.pinyin : reading;
}

WorksheetDocument WorksheetService::buildDocument(const WorksheetCandidates &candidates,
                                                  const AiWordBank *bank,
                                                  const WorksheetRequest &request, bool aiFailed,
                                                  const QString &errorText) const
{
    WorksheetDocument document;
    document.scope = candidates.scope;
    document.scopeLabel = candidates.label;
    document.classLabels = candidates.classLabels;
    // A request count of 0 or below still asks for one question.
    document.questionCount = std::max(1, request.questionCount);
    document.createdAt = QDateTime::currentDateTime();
    document.aiFailed = aiFailed;
    document.seed = request.seed != 0 ? request.seed : randomSeed();

    // An unknown type id falls back to the registry's default and notes it. When even that is
    // missing, a second note is added and the document returns without type or questions.
    const IQuestionType *type = m_types.find(request.typeId);
    if (!type) {
        type = m_types.find(m_types.defaultId());
        document.addNote(QStringLiteral("未注册的题型：%1，已回退为%2。")
                             .arg(request.typeId,
                                  type ? type->name() : QStringLiteral("默认题型")));
        if (!type) {
            document.addNote(QStringLiteral("没有可用题型。"));
            return document;
        }
    }
    document.typeId = type->id();
    document.typeName = type->name();

    // The type is already set, so the failed document still names its type.
    if (aiFailed) {
        document.addNote(errorText.isEmpty() ? QStringLiteral("AI 组词失败")
                                             : QStringLiteral("AI 组词失败：%1").arg(errorText));
        return document;
    }

    // buildDocument is public, so candidates from elsewhere are filtered to Han characters again.
    QString chars;
    for (const QChar ch : candidates.chars) {
        if (isHan(ch))
            chars.append(ch);
    }
    if (chars.isEmpty()) {
        document.addNote(QStringLiteral("所选范围没有可用汉字。"));
        return document;
    }
    // The same seed and characters always give the same order.
    shuffleWithSeed(chars, document.seed);

    QSet<QString> used;
    // Stops once questionCount questions exist. Characters without usable words are skipped, so
    // fewer questions may result.
    for (const QChar ch : std::as_const(chars)) {
        if (document.questions.size() >= document.questionCount)
            break;
        QStringList words = usableWords(bank, ch);
        if (words.isEmpty())
            continue;
        WorksheetQuestion q;
        const QString characterReading = m_pinyin ? m_pinyin->pinyin(ch) : QString();
        {
            // The input shares the set of used words only for this call, so
            // adding to it below does not copy it.
            const QuestionInput input{ch, characterReading, std::move(words), used};
            // A type that returns false for a character just skips it.
            if (!type->generate(input, q))
                continue;
        }
        // Output of the type is checked: a word of at least two characters that contains the asked
        // character, with that character as the target.
        if (q.word.size() < 2 || q.word == QString(ch) || q.target != ch || !q.word.contains(ch))
            continue;
        if (q.answer.isEmpty())
            q.answer = QString(ch);
        // Only a hint equal to the character table's reading is replaced by the reading within the
        // word. Hints a type supplied itself are kept.
        if (q.pinyin == characterReading)
            q.pinyin = readingInWord(q);
        // A type may pick a word already used for another character; such a question is dropped.
        if (used.contains(q.word))
            continue;
        used.insert(q.word);
        document.questions.append(q);
    }

    // Either no question at all or a shortfall against the requested count is noted, never both.
    if (document.questions.isEmpty())
        document.addNote(QStringLiteral("AI 未返回可用词语"));
    else if (document.questions.size() < document.questionCount)
        document.addNote(QStringLiteral("候选字或可用词不足，实际生成 %1 题（请求 %2 题）。")
                             .arg(document.questions.size())
                             .arg(document.questionCount));
    return document;
}

} // namespace bw
