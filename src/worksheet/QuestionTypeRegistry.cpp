/*
 * Keeps the question types as owned pointers in a vector and finds them by id with a linear scan;
 * the first registered type is the default.
 */
#include "worksheet/QuestionTypeRegistry.h"

#include <algorithm>

namespace bw {

void QuestionTypeRegistry::registerType(std::unique_ptr<IQuestionType> type)
{
    if (!type)
        return;
    const QString id = type->id();
    if (id.isEmpty())
        return;
    const auto same = std::find_if(m_types.begin(), m_types.end(),
                                   [&id](const auto &t) { return t->id() == id; });
    // A replacement is appended at the end, not put in the old slot, so re-registering the first
    // type makes the next type the default.
    if (same != m_types.end())
        m_types.erase(same);
    m_types.push_back(std::move(type));
}

const IQuestionType *QuestionTypeRegistry::find(const QString &id) const
{
    for (const auto &type : m_types) {
        if (type->id() == id)
            return type.get();
    }
    return nullptr;
}

QString QuestionTypeRegistry::defaultId() const
{
    return m_types.empty() ? QString() : m_types.front()->id();
}

QList<const IQuestionType *> QuestionTypeRegistry::types() const
{
    QList<const IQuestionType *> list;
    list.reserve(qsizetype(m_types.size()));
    for (const auto &type : m_types)
        list.append(type.get());
    return list;
}

} // namespace bw
