#pragma once
// What the benchmarks of the client's windows share: one offscreen application, and durations
// in milliseconds.
#include <QApplication>
#include <chrono>

namespace windowbench {

// The application object, made once, offscreen unless a platform was chosen.
inline void EnsureApp() {
    static int argc = 1;
    static char name[] = "bench_window";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

inline double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace windowbench
