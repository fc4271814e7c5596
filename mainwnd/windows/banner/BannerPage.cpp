#include "mainwnd/windows/banner/BannerPage.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>

namespace {

bool IsWebScheme(const QUrl& url) {
    // QUrl keeps schemes in lower case.
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

int SchemePort(const QUrl& url) {
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

int PortOf(const QUrl& url) {
    return url.port(SchemePort(url));
}

// The address as the engine reports it: the scheme's own port is not written.
QString Normalised(const QUrl& url) {
    QUrl copy = url;
    if (copy.port() == SchemePort(url)) copy.setPort(-1);
    return copy.toString(QUrl::FullyEncoded);
}

}  // namespace

CBannerPage::CBannerPage(QWebEngineProfile* profile, QObject* parent, BannerBrowserFn openInBrowser)
    : QWebEnginePage(profile, parent) {
    QWebEngineSettings* s = settings();
    // Like a picture in the bar: no scroll bars, no focus taken, no icon fetched.
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    // Scripts open no window, reach no file or clipboard, run no plugin.
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    // Nothing leads off the page: no drop navigates, no other scheme is handed to the desktop.
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

    // A page asking for a new window (a link with a target, a script on a click) gets the
    // user's browser, for a web page only; never a window of this program.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [open = std::move(openInBrowser)](QWebEngineNewWindowRequest& request) {
                const QUrl url = request.requestedUrl();
                if (open && IsWebScheme(url) && !url.host().isEmpty())
                    open(url.toString(QUrl::FullyEncoded).toStdString());
            });
}

bool CBannerPage::Allows(const QUrl& banner, const QUrl& target, bool mainFrame) {
    if (!IsWebScheme(banner) || !IsWebScheme(target) || banner.host().isEmpty()) return false;
    if (mainFrame) return Normalised(banner).compare(Normalised(target), Qt::CaseInsensitive) == 0;
    return banner.scheme() == target.scheme() &&
           banner.host().compare(target.host(), Qt::CaseInsensitive) == 0 &&
           PortOf(banner) == PortOf(target);
}

bool CBannerPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    return Allows(m_banner, url, isMainFrame);
}

QWebEnginePage* CBannerPage::createWindow(WebWindowType) {
    return nullptr;
}

QStringList CBannerPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) {
    return {};
}

// Scripts show nothing: no alert, no question (answered no), no console output.
void CBannerPage::javaScriptAlert(const QUrl&, const QString&) {}

bool CBannerPage::javaScriptConfirm(const QUrl&, const QString&) {
    return false;
}

bool CBannerPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
    return false;
}

void CBannerPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                           const QString&) {}
