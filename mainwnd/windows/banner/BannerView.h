#pragma once
// The banner strip with a web view in it, the banner library's strip. The web engine starts only
// with the first banner page to show: until then, and for good when the address is not a web
// page's, the strip stays plain. The view behaves like a picture: no context menu, no keys, no
// scroll bars, nothing kept on disk (an off-the-record profile), and a page locked in place
// (CBannerPage).
#include <QPointer>
#include <string>

#include "mainwnd/windows/BannerStrip.h"

class CBannerPage;
class QWebEngineProfile;
class QWebEngineView;

class CBannerView final : public CBannerStrip {
    Q_OBJECT
  public:
    CBannerView(QWidget* parent, BannerBrowserFn openInBrowser);
    ~CBannerView() override;

    // Only an http or https address with a host is shown; anything else leaves the strip plain
    // and starts nothing.
    void Navigate(const std::string& url) override;

    // Null until a page was shown.
    QWebEngineView* View() const { return m_view; }
    CBannerPage* Page() const { return m_page; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void StartEngine();
    // The document finished loading: the view's inner widgets (made anew by the engine for a
    // new document) are locked like the view.
    void OnDocumentComplete();
    void LockWidget(QObject* object);

    BannerBrowserFn m_openInBrowser;
    QWebEngineProfile* m_profile = nullptr;
    CBannerPage* m_page = nullptr;
    QWebEngineView* m_view = nullptr;
};
