#pragma once

#include <functional>

class QWidget;

namespace bw {

// Runs work from the event loop once the window has been drawn for the first
// time, so that start-up work the first picture does not need stays out of
// its way. The work is dropped when the window goes first. The window may be
// given before it is shown; one that is never exposed (some platforms never
// draw) gets the work after a second.
void afterFirstPaint(QWidget *window, std::function<void()> work);

} // namespace bw
