#pragma once
// What the benchmarks of the client's windows share: one offscreen application, and durations
// in milliseconds.
#include <QApplication>
#include <chrono>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "tests/support/ServicesFixture.h"
#include "ui/ColorMaster.h"

namespace windowbench {

// The application object, made once, offscreen unless a platform was chosen. It is never
// destroyed: windows a benchmark keeps in statics go at exit while it still runs, and Qt's own
// statics, which it would need on its way out, may be gone by then.
inline void EnsureApp() {
    static int argc = 1;
    static char name[] = "bench_window";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// The settings, the built-in texts and the first colour scheme, installed as the services a
// window reads for as long as this lives.
struct TextServices {
    CSettingsStore settings;
    CLanguageTable language;
    CColorMaster colors;
    ServicesFixture scope{{.settings = &settings, .language = &language, .colors = &colors}};

    TextServices() {
        language.LoadDefaults();
        colors.ApplyDefaultScheme(0);
    }
};

inline double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace windowbench
