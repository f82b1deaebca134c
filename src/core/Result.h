#pragma once

#include "AppError.h"

#include <functional>
#include <utility>

namespace bw {

// The outcome of a fallible operation: either a value or an AppError.
template <typename T>
struct Result {
    bool ok = false;
    T value{};
    AppError error;

    static Result success(T value)
    {
        Result r;
        r.ok = true;
        r.value = std::move(value);
        return r;
    }

    static Result failure(AppError error)
    {
        Result r;
        r.error = std::move(error);
        return r;
    }
};

template <>
struct Result<void> {
    bool ok = false;
    AppError error;

    static Result success()
    {
        Result r;
        r.ok = true;
        return r;
    }

    static Result failure(AppError error)
    {
        Result r;
        r.error = std::move(error);
        return r;
    }
};

// Completion callback of an asynchronous operation; called exactly once.
template <typename T>
using Callback = std::function<void(Result<T>)>;

} // namespace bw
