#pragma once

#include "ai/LessonOcrDraft.h"
#include "ai/LessonOcrSource.h"
#include "core/Result.h"
#include "net/ApiTypes.h"

#include <QList>
#include <QString>

namespace bw {

// Reads photographed textbook pages into a lesson draft through an AI
// vision model.
class ILessonOcrService {
public:
    virtual ~ILessonOcrService() = default;

    // Called back exactly once unless a newer recognition, cancel() or the
    // service's destruction ends it first; then never.
    virtual void recognize(const QList<LessonOcrSource> &sources,
                           Callback<LessonOcrDraft> callback) = 0;
    // Ends the pending recognition silently and aborts its upload.
    virtual void cancel() = 0;
    // Display label of the model the latest recognition sent its request to.
    virtual QString lastModelLabel() const = 0;
    // All models of the account; answered at once from memory unless force
    // is set or nothing was fetched yet.
    virtual void requestModels(Callback<QList<ServiceModel>> callback, bool force) = 0;
};

} // namespace bw
