#pragma once

#include <QString>
#include <cstdint>

namespace bw {

// Who is signed in. The empty session means nobody.
struct Session {
    QString userName;
    QString token;
    QString station;

    friend bool operator==(const Session &, const Session &) = default;
};

// The outcome of a successful login.
struct LoginInfo {
    QString userName;   // as the server spells it; may be empty
    QString token;      // never empty in a successful result
    QString expireTime; // carried along, not interpreted
    QString station;    // the station sent with the request
};

// One usable model of one AI service.
struct ServiceModel {
    QString service;
    QString model;
    QString showName;
    double priceRate = 0; // 0 = free
    bool isViewer = false; // accepts images

    friend bool operator==(const ServiceModel &, const ServiceModel &) = default;
};

// Options of an image chat.
struct ChatOptions {
    QString service;
    QString model;
    std::int32_t forceLimit = 0;   // "Y-ForceLimit" when > 0
    std::int32_t forceThink = -1;  // "Y-ForceThink" when >= 0
    std::int32_t timeoutMs = 120000;
    QString path = QStringLiteral("AI/v2/Chat");
};

} // namespace bw
