#pragma once

#include <QString>

namespace bw {

// The default data folder: a sub-folder "Brushwise" of the per-user
// application data location, created before it is returned.
QString resolveDataDir();

} // namespace bw
