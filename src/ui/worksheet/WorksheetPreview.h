#pragma once

#include "worksheet/WorksheetTypes.h"

#include <QList>
#include <QString>

namespace bw {

class QuestionTypeRegistry;
class SettingsStore;

// One row of the worksheet preview: either the question split around its
// blank with the hint to show above it, or one line of plain text.
struct PreviewRow {
    int number = 0;
    bool blankForm = false;
    QString before;
    QString hint;
    QString after;
    QString plainText;

    friend bool operator==(const PreviewRow &, const PreviewRow &) = default;
};

// The preview rows of the document, rendered by its question type (or as the
// bare words when the type is not registered).
QList<PreviewRow> previewRows(const WorksheetDocument &document,
                              const QuestionTypeRegistry &types);

// The status line after a generation: the count and the generation's remarks.
QString generatedStatusText(const WorksheetDocument &document);

// Which word model the worksheet's words come from; settings may be null.
QString wordModelText(const SettingsStore *settings);

} // namespace bw
