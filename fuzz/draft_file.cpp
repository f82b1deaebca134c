// A draft file in the data folder: read as the draft store reads it, and a
// draft that loads is saved and loaded again unchanged.

#include "FuzzSupport.h"

#include "core/DraftStore.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace bw;

namespace {

const QString kUser = QStringLiteral("pupil");
const QString kBookName = QStringLiteral("一年级上册");

// Created once in LLVMFuzzerInitialize and reused, so every run writes its draft to the same path
// in the same folder.
QTemporaryDir *dataDir = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startQt(argc, argv);
    dataDir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const DraftStore store(dataDir->path());
    const QString path = store.draftPath(kUser, kBookName);
    // The draft's folder may not exist yet, and the file cannot be written without it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    fuzz::writeFileOrDie(path, fuzz::toBytes(data, size));

    const Result<std::optional<Book>> draft = store.loadDraft(kUser, kBookName);
    // A file that fails to load is an accepted outcome; only a draft that loads goes through the
    // save and second load.
    if (!draft.ok)
        return 0;
    fuzz::require(draft.value.has_value(), "a draft file that exists gives a draft or an error");
    Book book = *draft.value;
    fuzz::require(store.saveDraft(kUser, book).ok, "a draft that loads can be saved");
    // saveDraft takes no book name of its own, so the reload uses book.name, which need not equal
    // kBookName.
    const Result<std::optional<Book>> again = store.loadDraft(kUser, book.name);
    fuzz::require(again.ok && again.value.has_value(), "a saved draft loads");
    // The reloaded draft carries kDefaultBookType when the loaded one had an empty type, so the
    // expected book gets it too before the comparison.
    if (book.type.isEmpty())
        book.type = kDefaultBookType;
    fuzz::require(*again.value == book, "the draft keeps the book");
    // Removes the saved draft so that no copy under the loaded name is left for the next run.
    store.removeDraft(kUser, book.name);
    return 0;
}
