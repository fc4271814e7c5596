// The real client that, once its main window is up, ends to start itself again with "-cs", as
// the Settings window's Setup Wizard button does on Yes. Every start appends "PID ARGS" to the
// file named by TULGO_TEST_STARTS. A start with "-cs" does not restart again.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ClientMain.h"
#include "core/TulgoApp.h"
#include "mainwnd/AppFrame.h"

int main(int argc, char** argv) {
    std::string args;
    for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
    if (const char* log = std::getenv("TULGO_TEST_STARTS")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%d%s\n", static_cast<int>(getpid()), args.c_str());
            std::fclose(f);
        }
    }
    return RunClient(argc, argv, [&](CTulgoApp& app) {
        if (app.CommandLine().rfind("-cs", 0) == 0) return;
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, [poll] {
            CAppFrame* frame = GetAppFrame();
            if (!frame || !frame->MainWindow()) return;
            poll->stop();
            frame->QueueRestart({"-cs"});
        });
        poll->start(50);
    });
}
