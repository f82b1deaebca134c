#pragma once

#include "worksheet/QuestionType.h"

namespace bw {

// 填字: a word from the word bank with the target character blanked out and
// its pinyin printed above the blank.
class FillBlankType final : public IQuestionType {
public:
    QString id() const override;
    QString name() const override;
    bool generate(const QuestionInput &input, WorksheetQuestion &out) const override;
    QString hint(const WorksheetQuestion &q) const override;
    QString stemText(const WorksheetQuestion &q) const override;
    QString plainText(const WorksheetQuestion &q, int number) const override;
    QString answerText(const WorksheetQuestion &q, int number) const override;
};

} // namespace bw
