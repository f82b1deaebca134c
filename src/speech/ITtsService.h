#pragma once

#include <QString>

namespace bw {

// Reads Chinese text aloud. Pages check isAvailable() first and show
// statusText() inside "语音不可用：%1" when speech cannot be used.
class ITtsService {
public:
    virtual ~ITtsService() = default;

    // Speaks the trimmed text; a new call interrupts the one still speaking.
    // Does nothing while unavailable or for blank text.
    virtual void speak(const QString &text) = 0;
    virtual void stop() = 0;
    virtual bool isAvailable() const = 0;
    // Empty while available; otherwise why speech cannot be used.
    virtual QString statusText() const = 0;
};

} // namespace bw
