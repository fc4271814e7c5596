#include "library/windows/LibraryPickFolderWnd.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QResizeEvent>

#include "core/Globals.h"
#include "core/ItemInterfaces.h"
#include "core/LanguageTable.h"
#include "core/Services.h"
#include "core/SettingsStore.h"
#include "library/windows/FolderPickHost.h"
#include "library/windows/LibraryIcons.h"
#include "ui/windows/MasterWndHost.h"

namespace {
constexpr int kTextPickFolderTitle = 2230;
// The folder chosen last, where the next picker opens.
constexpr StringSetting kLastFolder{"LibraryAddFolder_LastFolder", ""};
}  // namespace

// The add-folder window bears the same name but is much smaller: each keeps its own placement.
CLibraryPickFolderWnd::CLibraryPickFolderWnd()
    : CFloatWnd("LibraryAddFolder", "LibraryPickFolder") {
    SetDefaultSize(560, 420);
}

std::string CLibraryPickFolderWnd::StartFolder() {
    const char* last = services().settings ? services().settings->Get(kLastFolder) : "";
    struct stat st {};
    if (*last && ::stat(last, &st) == 0 && S_ISDIR(st.st_mode)) return last;
    return {};
}

CLibraryPickFolderWnd::~CLibraryPickFolderWnd() = default;

bool CLibraryPickFolderWnd::Create(const std::string& argument) {
    m_postNotify = !argument.empty() && argument[0] == '\x01';
    m_picker = new CFolderPickHost(this);
    m_picker->setObjectName(QStringLiteral("picker"));
    if (!m_picker->Create(true, kPickerId, LangText(kTextPickFolderTitle), StartFolder()))
        return false;
    return CreateFloat(std::nullopt, LangText(kTextPickFolderTitle), LibraryIcon(kIconAddFolder));
}

void CLibraryPickFolderWnd::resizeEvent(QResizeEvent* event) {
    CFloatWnd::resizeEvent(event);
    if (m_picker) m_picker->setGeometry(0, 2, width(), std::max(0, height() - 20));
}

void CLibraryPickFolderWnd::changeEvent(QEvent* event) {
    CFloatWnd::changeEvent(event);
    // Into the picker, unless the user's focus is in it already (in the field being typed in).
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_picker) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || (focus != m_picker && !m_picker->isAncestorOf(focus))) m_picker->setFocus();
    }
}

void CLibraryPickFolderWnd::closeEvent(QCloseEvent* event) {
    CFloatWnd::closeEvent(event);
    if (m_handedOver || g_appClosing || !m_picker) return;
    m_handedOver = true;
    const std::string folder = m_picker->Text();
    if (folder.empty()) return;
    if (services().settings) services().settings->Set(kLastFolder, folder);
    // The add-folder window bears the same name: this one leaves the main window's list first.
    if (IMasterWndHost* host = services().masterWnd) host->RemoveFloatWnd(this);
    if (IWindowHost* host = services().mainWindowHost)
        host->OpenNamedWindow("LibraryAddFolder", (m_postNotify ? "\x01" : "") + folder);
}
