#pragma once

#include <QString>

#include <functional>

namespace bw {

// What became of one text given to ITtsService::speakThen.
enum class SpeechOutcome {
    Spoken,      // the engine read it to the end
    Interrupted, // a newer text or stop() cut it short
    Failed,      // nothing was heard: speech is unavailable (see statusText())
};

using SpeechCallback = std::function<void(SpeechOutcome)>;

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

    // Like speak(), and tells afterwards what became of the text: done is
    // called exactly once, on the caller's thread, possibly before this
    // returns (blank text, speech unavailable).
    virtual void speakThen(const QString &text, SpeechCallback done) = 0;

    // Gets the engine going ahead of its first use. Until an engine has been
    // started the service stays unavailable with "正在初始化语音".
    virtual void prepare() {}
};

} // namespace bw
