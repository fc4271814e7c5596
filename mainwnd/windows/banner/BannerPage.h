#pragma once
// The page behind the banner strip. Its content is remote and scripted, inside the main window,
// so the page is locked in place: the main frame shows the banner page alone, sub-frames only
// pages of the banner's own origin; a new window goes to the user's browser when it is a web
// page and nowhere otherwise; scripts get no dialog, no file and no window of their own.
#include <QUrl>
#include <QWebEnginePage>

#include "mainwnd/windows/BannerStrip.h"

class QWebEngineProfile;

class CBannerPage final : public QWebEnginePage {
    Q_OBJECT
  public:
    // A web page asking for a new window goes to openInBrowser.
    CBannerPage(QWebEngineProfile* profile, QObject* parent, BannerBrowserFn openInBrowser);

    // The one address the main frame may show.
    void SetBannerPage(const QUrl& url) { m_banner = url; }
    const QUrl& BannerPage() const { return m_banner; }

    // Whether a frame may go to target while the banner page is banner: the main frame only to
    // the banner page itself (compared without regard to case), a sub-frame only to a page of
    // the banner's origin; http and https only.
    static bool Allows(const QUrl& banner, const QUrl& target, bool mainFrame);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                          const QString& defaultValue, QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) override;

  private:
    QUrl m_banner;
};
