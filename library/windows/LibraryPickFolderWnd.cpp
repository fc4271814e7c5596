#include "library/windows/LibraryPickFolderWnd.h"

#include <QCloseEvent>
#include <QResizeEvent>

#include "core/Globals.h"
#include "core/ItemInterfaces.h"
#include "core/LanguageTable.h"
#include "core/Services.h"
#include "library/windows/FolderPickHost.h"
#include "library/windows/LibraryIcons.h"
#include "ui/windows/MasterWndHost.h"

namespace {
constexpr int kTextTitle = 2230;
}

CLibraryPickFolderWnd::CLibraryPickFolderWnd() : CFloatWnd("LibraryAddFolder") {
    SetDefaultSize(560, 420);
}

CLibraryPickFolderWnd::~CLibraryPickFolderWnd() = default;

bool CLibraryPickFolderWnd::Create(const std::string& argument) {
    m_postNotify = !argument.empty() && argument[0] == '\x01';
    m_picker = new CFolderPickHost(this);
    m_picker->setObjectName(QStringLiteral("picker"));
    if (!m_picker->Create(true, kPickerId, LangText(kTextTitle))) return false;
    return CreateFloat(std::nullopt, LangText(kTextTitle), LibraryIcon(kIconAddFolder));
}

void CLibraryPickFolderWnd::resizeEvent(QResizeEvent* event) {
    CFloatWnd::resizeEvent(event);
    if (m_picker) m_picker->setGeometry(0, 2, width(), std::max(0, height() - 20));
}

void CLibraryPickFolderWnd::changeEvent(QEvent* event) {
    CFloatWnd::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_picker)
        m_picker->setFocus();
}

void CLibraryPickFolderWnd::closeEvent(QCloseEvent* event) {
    CFloatWnd::closeEvent(event);
    if (m_handedOver || g_appClosing || !m_picker) return;
    m_handedOver = true;
    const std::string folder = m_picker->Text();
    if (folder.empty()) return;
    // The add-folder window bears the same name: this one leaves the main window's list first.
    if (IMasterWndHost* host = services().masterWnd) host->RemoveFloatWnd(this);
    if (IWindowHost* host = services().mainWindowHost)
        host->OpenNamedWindow("LibraryAddFolder", (m_postNotify ? "\x01" : "") + folder);
}
