/*
 * Turns a finished worksheet into its four export files and writes them to a folder as one set.
 * worksheetFiles builds the question sheet and the answer key, each as .docx and UTF-8 text.
 * exportWorksheetFiles checks the document and its type, creates the folder, stages all four files
 * through QSaveFile and commits them only after every write has succeeded.
 */
#include "worksheet/WorksheetExport.h"

#include "worksheet/DocxWriter.h"
#include "worksheet/WorksheetText.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <memory>
#include <vector>

namespace bw {

namespace {

QByteArray textFileBytes(const QString &text)
{
    // A UTF-8 byte order mark before the text lets readers that look for one detect the encoding.
    static const QByteArray kByteOrderMark("\xEF\xBB\xBF");
    return kByteOrderMark + text.toUtf8();
}

void removeFiles(const QStringList &paths)
{
    for (const QString &path : paths)
        QFile::remove(path);
}

} // namespace

QList<WorksheetFile> worksheetFiles(const WorksheetDocument &document, const IQuestionType &type)
{
    QList<WorksheetFile> files;
    // The question sheet comes first, then the answer key; each yields a .docx and a .txt file
    // named from fileBaseName.
    for (const bool answers : {false, true}) {
        const QString base = fileBaseName(document, answers);
        files.append({base + QStringLiteral(".docx"), DocxWriter::build(document, type, answers)});
        files.append({base + QStringLiteral(".txt"),
                      textFileBytes(worksheetText(document, type, answers))});
    }
    return files;
}

Result<void> exportWorksheetFiles(const WorksheetDocument &document,
                                  const QuestionTypeRegistry &types, const QString &folder)
{
    if (document.questions.isEmpty())
        return Result<void>::failure({ErrorKind::InvalidInput, QStringLiteral("请先生成练习卷。")});
    const IQuestionType *type = types.find(document.typeId);
    if (!type)
        return Result<void>::failure(
            {ErrorKind::InvalidInput, QStringLiteral("题型未注册，无法导出。")});

    const QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder))
        return Result<void>::failure(
            {ErrorKind::Storage, QStringLiteral("无法创建导出目录：%1").arg(folder)});

    // Everything is built before the first byte is written.
    const QList<WorksheetFile> files = worksheetFiles(document, *type);

    // All four are written to temporary files first and only then moved over
    // their targets, so a failing disk or folder leaves earlier exports of the
    // same name untouched. Uncommitted temporary files vanish with their
    // QSaveFile.
    std::vector<std::unique_ptr<QSaveFile>> staged;
    for (const WorksheetFile &file : files) {
        const QString path = dir.absoluteFilePath(file.name);
        auto out = std::make_unique<QSaveFile>(path);
        if (!out->open(QIODevice::WriteOnly))
            return Result<void>::failure(
                {ErrorKind::Storage, QStringLiteral("无法写入文件：%1").arg(path)});
        // A short write counts as a failure.
        if (out->write(file.data) != file.data.size())
            return Result<void>::failure(
                {ErrorKind::Storage, QStringLiteral("写入文件失败：%1").arg(path)});
        staged.push_back(std::move(out));
    }

    QStringList written;
    for (const auto &out : staged) {
        // If a later commit fails, the files this call already moved into place are deleted so no
        // partly new set remains. The staged files not yet committed are discarded when staged is
        // destroyed.
        if (!out->commit()) {
            removeFiles(written);
            return Result<void>::failure(
                {ErrorKind::Storage, QStringLiteral("写入文件失败：%1").arg(out->fileName())});
        }
        written.append(out->fileName());
    }
    return Result<void>::success();
}

} // namespace bw
