#pragma once
// The banner strip with a web view in it. The web engine starts only with the first banner page
// to show: until then, and for good when no page is configured, the strip is painted plain. The
// view behaves like a picture: no context menu, no keys, no scroll bars, nothing kept on disk
// (an off-the-record profile), and a page locked in place (CBannerPage).
#include <QPointer>
#include <string>

#include "mainwnd/windows/BannerStrip.h"

class CBannerPage;
class QWebEngineProfile;
class QWebEngineView;

class CBannerView final : public CBannerStrip {
    Q_OBJECT
  public:
    explicit CBannerView(QWidget* parent);
    ~CBannerView() override;

    // Makes the client's main window show this strip. Called first before the application object
    // is made: the web engine shares its drawing contexts with the windows.
    static void Register();

    // Only an http or https address with a host is shown; anything else leaves the strip plain
    // and starts nothing.
    void Navigate(const std::string& url) override;

    // Null until a page was shown.
    QWebEngineView* View() const { return m_view; }
    CBannerPage* Page() const { return m_page; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void StartEngine();
    // The document finished loading: the view's inner widgets (made anew by the engine for a
    // new document) are locked like the view.
    void OnDocumentComplete();
    void LockWidget(QObject* object);

    QWebEngineProfile* m_profile = nullptr;
    CBannerPage* m_page = nullptr;
    QWebEngineView* m_view = nullptr;
};
