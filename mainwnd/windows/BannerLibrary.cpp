#include "mainwnd/windows/BannerLibrary.h"

#include <QCoreApplication>
#include <QLibrary>

#include "core/DesktopOpen.h"
#include "mainwnd/windows/WindowMakers.h"

bool LoadBannerLibrary(const std::string& path, std::string* why) {
    // Never unloaded: the strip's code runs until the program ends.
    QLibrary library(QString::fromStdString(path));
    auto make = reinterpret_cast<MakeBannerStripFn>(library.resolve(kMakeBannerStripName));
    if (!make) {
        if (why) *why = library.errorString().toStdString();
        return false;
    }
    UseBannerMaker(make);
    return true;
}

void UseBannerMaker(MakeBannerStripFn make) {
    if (!QCoreApplication::instance()) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The web view's strip gets a window of its own, and its siblings, the panels, would get one
    // each as well: plain-drawn windows inside a window that the view turns to OpenGL, which then
    // show nothing. The panels stay drawn into the main window.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    WindowMakers().banner = [make](QWidget* parent) {
        return make(parent,
                    [](const std::string& address) { OpenWebAddressOrSay(address, address); });
    };
}
