#pragma once

#include "core/Result.h"
#include "worksheet/QuestionTypeRegistry.h"
#include "worksheet/WorksheetTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace bw {

// One file of an export: its name inside the folder and its bytes.
struct WorksheetFile {
    QString name;
    QByteArray data;
};

// The four files of an export, in the order they are written: question
// sheet DOCX and TXT, answer sheet DOCX and TXT. Text files are UTF-8 with a
// byte order mark.
QList<WorksheetFile> worksheetFiles(const WorksheetDocument &document, const IQuestionType &type);

// Writes the four files of the document into the folder, creating it when
// needed and replacing files of the same names. All or nothing: when one
// file fails, the files this export already wrote are removed again.
Result<void> exportWorksheetFiles(const WorksheetDocument &document,
                                  const QuestionTypeRegistry &types, const QString &folder);

} // namespace bw
