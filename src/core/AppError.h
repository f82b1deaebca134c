#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>

namespace bw {

// What class of failure an AppError describes. The numbers are stable within
// the program but are never written to a file or sent anywhere.
enum class ErrorKind : std::int32_t {
    None = 0,
    Network = 1,
    Timeout = 2,
    // 3 is not assigned.
    Server = 4,
    Unauthorized = 5,
    BadData = 6,
    AiContent = 7,
    Cancelled = 8,
    Storage = 9,
    InvalidInput = 10,
    NotFound = 11,
    // Saved data changed elsewhere since it was read (HTTP 412).
    Conflict = 12,
};

// An expected failure, created where it is detected and forwarded unchanged
// until a page shows its message.
struct AppError {
    ErrorKind kind = ErrorKind::None;
    QString message;   // user-visible, Simplified Chinese
    QString detail;    // technical detail for diagnosis, not shown
    std::int32_t code = 0;

    AppError() = default;
    AppError(ErrorKind kind, QString message, QString detail = {})
        : kind(kind), message(std::move(message)), detail(std::move(detail)) {}

    friend bool operator==(const AppError &, const AppError &) = default;
};

// Registers AppError with the meta-type system under "bw::AppError" so that it
// can travel through queued signal connections. Safe to call repeatedly.
void registerAppErrorMetaType();

} // namespace bw

Q_DECLARE_METATYPE(bw::AppError)
