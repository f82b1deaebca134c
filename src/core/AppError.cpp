/*
 * Holds AppError's meta-type registration, which runBrushwise calls at start.
 */
#include "AppError.h"

namespace bw {

void registerAppErrorMetaType()
{
    qRegisterMetaType<AppError>("bw::AppError");
}

} // namespace bw
