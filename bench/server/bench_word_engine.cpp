// Speed of the offline word engine: loading the built-in list at start, and
// answering one word request of 20 characters (the client's batch size),
// with and without a lesson text as context.
//
// BM_DictationWords also reports what a pupil is offered: for every lesson
// of a book (a dictation of its 写字表, with the lesson as context, as the
// client asks) and for the whole book, the share of offered words whose
// characters the pupil has all met (known_share) and the words per
// character, before (the lesson text's character runs preferred, nothing
// known about the pupil) and after (the pupil's vocabulary from the book).
// Books: the sample book and a first-grade term's lesson lists
// (tests/server/data/grade1-book.json). BW_BEFORE_WORD_LIST=FILE takes the
// "before" words from another list (an older server/data/words.tsv);
// BW_SHOW_WORDS=1 prints the words offered after, lesson by lesson.

#include "core/BookJson.h"
#include "core/Scope.h"
#include "core/TextbookText.h"
#include "server/PupilVocabulary.h"
#include "server/WordEngine.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

using bw::server::PupilVocabulary;
using bw::server::WordEngine;

namespace {

const WordEngine &engine()
{
    static const WordEngine words = WordEngine::builtIn().value;
    return words;
}

QStringList batch()
{
    const QString chars = QStringLiteral("春雨草花夏夜月亮星听秋风山片手书水石头鱼");
    QStringList list;
    for (const QChar c : chars)
        list.append(QString(c));
    return list;
}

QString lessonText()
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("春雨沙沙下，落在小院里。小草喝饱了，探出绿脑袋。秋风吹过山坡，树叶一片一片落下来。");
    return text; // about 1,700 characters, a unit's worth of lessons
}

void BM_LoadBuiltInList(benchmark::State &state)
{
    for (auto _ : state) {
        auto words = WordEngine::builtIn();
        benchmark::DoNotOptimize(words.ok);
    }
}
BENCHMARK(BM_LoadBuiltInList)->Unit(benchmark::kMillisecond);

void BM_WordBank20(benchmark::State &state)
{
    const WordEngine &words = engine();
    const QStringList chars = batch();
    const QString context = state.range(0) ? lessonText() : QString();
    for (auto _ : state) {
        // As the server answers: the pupil's vocabulary, then the words.
        const PupilVocabulary pupil = bw::server::pupilVocabulary(context, {}, words);
        benchmark::DoNotOptimize(words.wordBankJson(chars, pupil));
    }
    state.SetItemsProcessed(state.iterations() * chars.size());
}
BENCHMARK(BM_WordBank20)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What the engine preferred before it knew the pupil: every run of 2 to 4
// Han characters of the context text.
PupilVocabulary runsOfContext(const QString &context)
{
    PupilVocabulary runs;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= context.size(); ++i) {
        if (i < context.size() && bw::isHanUnit(context.at(i)))
            continue;
        for (qsizetype start = runStart; start < i; ++start) {
            for (qsizetype size = 2; size <= 4 && start + size <= i; ++size)
                runs.lessonWords.insert(context.mid(start, size));
        }
        runStart = i + 1;
    }
    return runs;
}

struct Tally {
    int words = 0;
    int known = 0;
    int characters = 0;
};

void offer(const WordEngine &engine, const bw::Scope &scope, const PupilVocabulary &pupil,
           const QSet<QChar> &known, Tally &tally, bool show = false)
{
    for (const QChar c : bw::uniqueHan(scope.writingChars)) {
        const QStringList words = engine.wordsFor(c, pupil);
        if (show)
            std::printf("%s %s: %s\n", qPrintable(scope.title), qPrintable(QString(c)), qPrintable(words.join(' ')));
        ++tally.characters;
        for (const QString &word : words) {
            ++tally.words;
            if (std::all_of(word.begin(), word.end(), [&](QChar w) { return known.contains(w); }))
                ++tally.known;
        }
    }
}

void BM_DictationWords(benchmark::State &state, const char *path)
{
    QFile file(QString::fromUtf8(path));
    const auto book = file.open(QIODevice::ReadOnly) ? bw::importBookJson(file.readAll())
                                                     : bw::Result<bw::Book>::failure({});
    if (!book.ok) {
        state.SkipWithError("book not readable");
        return;
    }
    const WordEngine &words = engine();
    const QString beforeList = qEnvironmentVariable("BW_BEFORE_WORD_LIST");
    const auto older = beforeList.isEmpty() ? bw::Result<WordEngine>::failure({}) : WordEngine::fromFile(beforeList);
    const WordEngine &before_words = older.ok ? older.value : words;
    const bool show = qEnvironmentVariableIsSet("BW_SHOW_WORDS");
    QList<bw::Scope> scopes;
    for (const bw::Unit &unit : book.value.units) {
        for (const bw::Lesson &lesson : unit.lessons)
            scopes.append(bw::Scope::forLesson(book.value, unit.id, lesson));
    }
    scopes.append(bw::Scope::forBook(book.value));
    Tally before, after;
    for (auto _ : state) {
        before = after = Tally();
        for (const bw::Scope &scope : std::as_const(scopes)) {
            const PupilVocabulary pupil = bw::server::pupilVocabulary(scope.lessonsJson, {book.value}, words);
            offer(before_words, scope, runsOfContext(scope.lessonsJson), pupil.knownCharacters, before);
            offer(words, scope, pupil, pupil.knownCharacters, after, show);
        }
    }
    state.counters["known_share_before"] = before.words ? double(before.known) / before.words : 0;
    state.counters["known_share_after"] = after.words ? double(after.known) / after.words : 0;
    state.counters["words_per_char_before"] = before.characters ? double(before.words) / before.characters : 0;
    state.counters["words_per_char_after"] = after.characters ? double(after.words) / after.characters : 0;
}
BENCHMARK_CAPTURE(BM_DictationWords, sample_book, BW_SAMPLE_BOOK)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DictationWords, grade1_book, BW_GRADE1_BOOK)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
