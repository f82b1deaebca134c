#pragma once

#include "core/Result.h"

#include <QString>

namespace bw::server {

// Must be called once before any other function here.
bool initCrypto();

// What the client sends for a password: the lower-case hex MD5 of its UTF-8.
QString passwordDigest(const QString &plainPassword);

// A slow salted Argon2id hash of the digest, as a self-describing text.
Result<QString> hashPasswordDigest(const QString &digest);
bool verifyPasswordDigest(const QString &storedHash, const QString &digest);

// Spends about the time of one verification, so that an unknown name takes
// as long to refuse as a wrong password.
void verifyAgainstDummy(const QString &digest);

// A new bearer token: 32 random bytes, hex encoded.
QString newSessionToken();

// What is stored for a token: its SHA-256, hex encoded.
QString sessionTokenHash(const QString &token);

// Checks an account name; gives the reason it is refused, or an empty text.
QString userNameProblem(const QString &name);

inline constexpr int kMaxUserNameLength = 64;
inline constexpr int kMaxPasswordLength = 1024;

} // namespace bw::server
