/*
 * Shared helpers label a model and order models for the automatic OCR choice. isFree treats any
 * priceRate at or below zero as free.
 */
#include "ServiceModelChoice.h"

#include <algorithm>

namespace bw {

namespace {

QString labelOf(const ServiceModel &model)
{
    return model.showName.isEmpty() ? model.model : model.showName;
}

bool isFree(const ServiceModel &model)
{
    return model.priceRate <= 0;
}

// Two free models are still compared by priceRate, so a negative rate sorts before zero. The label
// comparison is case-sensitive, so "GLM" sorts before "glm".
bool comesBefore(const ServiceModel &a, const ServiceModel &b)
{
    if (isFree(a) != isFree(b))
        return isFree(a);
    if (a.priceRate != b.priceRate)
        return a.priceRate < b.priceRate;
    return QString::compare(labelOf(a), labelOf(b), Qt::CaseSensitive) < 0;
}

} // namespace

QString modelDisplayLabel(const ServiceModel &model)
{
    QString label = labelOf(model);
    if (isFree(model))
        label += QStringLiteral("（免费）");
    return label;
}

ServiceModel pickAutoOcrModel(const QList<ServiceModel> &models)
{
    QList<ServiceModel> candidates;
    for (const ServiceModel &model : models) {
        if (canDoJob(model, kLessonOcrJob) && !model.model.isEmpty() && !model.service.isEmpty())
            candidates.append(model);
    }
    if (candidates.isEmpty())
        return {};
    std::stable_sort(candidates.begin(), candidates.end(), comesBefore);
    return candidates.first();
}

} // namespace bw
