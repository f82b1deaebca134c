#pragma once

#include "worksheet/QuestionType.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace bw {

// The question types a worksheet service offers, in registration order.
// Owns its types.
class QuestionTypeRegistry {
public:
    QuestionTypeRegistry() = default;
    QuestionTypeRegistry(const QuestionTypeRegistry &) = delete;
    QuestionTypeRegistry &operator=(const QuestionTypeRegistry &) = delete;

    // Appends the type. A null type or one with an empty id is discarded; a
    // type already registered under the same id is removed and destroyed.
    void registerType(std::unique_ptr<IQuestionType> type);

    // The first type whose id equals id exactly, or null.
    const IQuestionType *find(const QString &id) const;

    // The id of the first type, or an empty text without any.
    QString defaultId() const;

    QList<const IQuestionType *> types() const;

private:
    std::vector<std::unique_ptr<IQuestionType>> m_types;
};

} // namespace bw
