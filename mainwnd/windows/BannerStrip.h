#pragma once
// The strip in the top row of the main window's bar that shows the banner page. Without a page
// it is plain, like the bar around it. The web view that fills it lives in a library the client
// loads at run time, only when a banner page is configured (BannerLibrary.h); that library links
// nothing of the client but Qt, so this base is all in this header.
#include <QContextMenuEvent>
#include <QWidget>
#include <functional>
#include <string>

class CBannerStrip : public QWidget {
  public:
    explicit CBannerStrip(QWidget* parent) : QWidget(parent) {
        setFocusPolicy(Qt::NoFocus);
        setAcceptDrops(false);
        setBackgroundRole(QPalette::Button);
        setAutoFillBackground(true);
    }

    // Shows the banner page at this address and keeps the strip on it; the plain strip shows
    // nothing.
    virtual void Navigate(const std::string& url) { (void)url; }

  protected:
    // The strip has no menu, and the bar's menu does not open over it either.
    void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }
};

// Opens a web address in the user's browser (or says why not): the one thing of the client's the
// banner's page asks for, when it wants a new window.
using BannerBrowserFn = std::function<void(const std::string& address)>;
// The banner library's one entry point, exported under kMakeBannerStripName.
using MakeBannerStripFn = CBannerStrip* (*)(QWidget* parent, BannerBrowserFn openInBrowser);
inline constexpr const char* kMakeBannerStripName = "TulgoMakeBannerStrip";
