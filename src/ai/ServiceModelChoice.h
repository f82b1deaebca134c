#pragma once

#include "net/ApiTypes.h"

#include <QList>
#include <QString>

namespace bw {

// The name shown for a model: its display name or else its model name, with
// "（免费）" appended for free models.
QString modelDisplayLabel(const ServiceModel &model);

// The vision model used when the user has not fixed one: free before paid,
// then the lowest price, then the smaller label; ties keep the list order.
// Only models that can read pages count (a vision model the list offers for
// other jobs only does not). An empty record when no vision model names both
// its service and model.
ServiceModel pickAutoOcrModel(const QList<ServiceModel> &models);

} // namespace bw
