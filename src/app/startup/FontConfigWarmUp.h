#pragma once

#include <thread>

namespace bw {

// Reads the system's font configuration on a thread of its own. Text needs
// it first, and reading it (dozens of configuration files and the font
// caches) takes milliseconds; started before the application object, it
// runs while the program connects to the display, which is mostly waiting.
// Fontconfig keeps one configuration per process and is thread-safe, so the
// first text drawn finds it ready.
class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp &) = delete;
    FontConfigWarmUp &operator=(const FontConfigWarmUp &) = delete;

    // Returns once the configuration is read.
    void wait();

private:
    std::thread m_thread;
};

} // namespace bw
