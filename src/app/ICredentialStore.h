#pragma once

#include "core/Result.h"

#include <QString>

namespace bw {

// Short secrets (the remembered user name and password) kept protected for
// the current operating-system user.
class ICredentialStore {
public:
    virtual ~ICredentialStore() = default;
    virtual Result<QString> load(const QString &key) = 0;
    virtual Result<void> save(const QString &key, const QString &value) = 0;
    virtual Result<void> remove(const QString &key) = 0;
};

} // namespace bw
