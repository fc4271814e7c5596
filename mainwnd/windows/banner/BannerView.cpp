#include "mainwnd/windows/banner/BannerView.h"

#include <QChildEvent>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "mainwnd/windows/banner/BannerPage.h"

CBannerView::CBannerView(QWidget* parent, BannerBrowserFn openInBrowser)
    : CBannerStrip(parent), m_openInBrowser(std::move(openInBrowser)) {}

CBannerView::~CBannerView() {
    // The page goes before its profile.
    delete m_view;
    delete m_page;
    delete m_profile;
}

void CBannerView::Navigate(const std::string& url) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    const bool web =
        address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https");
    if (!address.isValid() || !web || address.host().isEmpty()) return;
    if (!m_view) StartEngine();
    m_page->SetBannerPage(address);
    m_page->load(address);
}

void CBannerView::StartEngine() {
    // A profile without a storage name keeps cookies, cache and storage in memory only.
    m_profile = new QWebEngineProfile();
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_page = new CBannerPage(m_profile, nullptr, m_openInBrowser);
    m_view = new QWebEngineView(this);
    m_view->installEventFilter(this);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::PreventContextMenu);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setAcceptDrops(false);
    m_view->setGeometry(rect());
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] { OnDocumentComplete(); });
    LockWidget(m_view);
    m_view->show();
}

void CBannerView::OnDocumentComplete() {
    if (m_view) LockWidget(m_view);
}

void CBannerView::LockWidget(QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return;
    // Installing twice would filter twice; remove first.
    widget->removeEventFilter(this);
    widget->installEventFilter(this);
    widget->setAcceptDrops(false);
    for (QObject* child : widget->children()) LockWidget(child);
}

bool CBannerView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded:
            // The engine makes its inner widgets when it needs them; lock each one at once.
            LockWidget(static_cast<QChildEvent*>(event)->child());
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
            // Every key counts as handled: the banner carries out no keyboard command.
            return true;
        case QEvent::ContextMenu:
            event->accept();
            return true;
        default:
            return CBannerStrip::eventFilter(watched, event);
    }
}

void CBannerView::resizeEvent(QResizeEvent* event) {
    CBannerStrip::resizeEvent(event);
    if (m_view) m_view->setGeometry(rect());
}
