#pragma once
// The strip in the top row of the main window's bar that shows the banner page. The web view
// that fills it lives in a library of its own, so that only the client links the web engine;
// the main window knows the strip by this base and makes it through WindowMakers().banner.
#include <QWidget>
#include <string>

class CBannerStrip : public QWidget {
  public:
    using QWidget::QWidget;

    // Shows the banner page at this address and keeps the strip on it.
    virtual void Navigate(const std::string& url) = 0;
};
