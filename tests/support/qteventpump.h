// Waiting in GUI tests: runs Qt's event loop so that posted messages, timers and queued calls are
// delivered. The caller makes sure its application object exists first.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace velmora::test {

// Runs the loop in short slices until `done` answers true; false when `limitMs` passes first.
inline bool PumpEventsUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

inline void PumpEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace velmora::test
