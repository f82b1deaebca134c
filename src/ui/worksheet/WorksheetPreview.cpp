/*
 * Turns a generated WorksheetDocument into preview rows and into the status and word-model texts
 * for the worksheet page. previewRows looks up the document's question type once and numbers the
 * questions from 1; each question becomes either a three-part blank row or a plain line, which
 * WorksheetPreviewDelegate then draws.
 */
#include "ui/worksheet/WorksheetPreview.h"

#include "app/SettingsStore.h"
#include "worksheet/QuestionType.h"
#include "worksheet/QuestionTypeRegistry.h"

namespace bw {

namespace {

PreviewRow previewRow(const WorksheetQuestion &question, int number, const IQuestionType *type)
{
    PreviewRow row;
    row.number = number;
    const QString stem = type ? type->stemText(question) : question.word;
    const QString hint = type ? type->hint(question) : QString();
    // Example: a stem "ab" + BLANK_MARK + "c" with a hint gives before "ab" and after "c"; a stem
    // without the mark, or an empty hint, falls back to one plain line.
    const qsizetype blank = stem.indexOf(BLANK_MARK);
    if (hint.isEmpty() || blank < 0) {
        row.plainText = type ? type->plainText(question, number) : question.word;
        return row;
    }
    row.blankForm = true;
    row.before = stem.left(blank);
    row.hint = hint;
    row.after = stem.mid(blank + BLANK_MARK.size());
    return row;
}

} // namespace

QList<PreviewRow> previewRows(const WorksheetDocument &document,
                              const QuestionTypeRegistry &types)
{
    // find may return null; every question then shows as its bare word.
    const IQuestionType *type = types.find(document.typeId);
    QList<PreviewRow> rows;
    rows.reserve(document.questions.size());
    int number = 0;
    for (const WorksheetQuestion &question : document.questions)
        rows.append(previewRow(question, ++number, type));
    return rows;
}

QString generatedStatusText(const WorksheetDocument &document)
{
    const int count = int(document.questions.size());
    if (count > 0) {
        if (document.notes.isEmpty())
            return QStringLiteral("已生成 %1 题。").arg(count);
        return QStringLiteral("%1 已生成 %2 题。").arg(document.notes).arg(count);
    }
    if (document.notes.isEmpty())
        return QStringLiteral("未能生成题目。");
    return QStringLiteral("未能生成题目：%1").arg(document.notes);
}

QString wordModelText(const SettingsStore *settings)
{
    const QString service = settings ? settings->wordService() : QString();
    const QString model = settings ? settings->wordModel() : QString();
    // Both service and model must be set; either one alone still reads as the default.
    if (service.isEmpty() || model.isEmpty())
        return QStringLiteral("组词模型：默认（跟随账号设置）");
    return QStringLiteral("组词模型：%1 · %2").arg(service, model);
}

} // namespace bw
