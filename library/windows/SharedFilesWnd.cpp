/*
 * Puts a row of buttons over the library list and passes their clicks to it as commands. The list
 * does the work and also supplies the text of the status strip, which is repainted after a sort.
 * CreatePanel() must succeed before the buttons do anything; until then the list is null and the
 * panel paints an empty strip.
 */
#include "library/windows/SharedFilesWnd.h"

#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>

#include "core/SettingsStore.h"
#include "library/LibraryCommands.h"
#include "library/windows/LibraryIcons.h"
#include "library/windows/LibraryLists.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr StringSetting kListLayout{"LibraryWnd_List_", ""};
// The remove-folder menu opens below the button, at its left edge.
constexpr uint32_t kRemoveMenuPlacement = 0x20000 | kMenuRemoveFolder;

struct ButtonEntry {
    int id;
    const char* text;
};
// Left to right as laid out. An entry and its button in m_buttons share an index, so both arrays
// must keep the same length, and Layout() counts on five.
constexpr ButtonEntry kButtons[] = {{CSharedFilesWnd::kIdAddFolder, "Add Folder"},
                                    {CSharedFilesWnd::kIdRemoveFolder, "Remove Folder"},
                                    {CSharedFilesWnd::kIdRefreshAll, "Refresh All"},
                                    {CSharedFilesWnd::kIdSettings, "Settings"},
                                    {CSharedFilesWnd::kIdScanForMedia, "Scan For Media"}};

}  // namespace

CSharedFilesWnd::CSharedFilesWnd() : CDockWnd("SharedFilesWnd") {
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        auto* button = new QPushButton(kButtons[i].text, this);
        button->setProperty("controlId", kButtons[i].id);
        button->setFont(ui::ProgramNormalFont());
        // A placeholder until Layout() knows the width of the panel.
        button->setGeometry(0, 0, 1, 1);
        const int id = kButtons[i].id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnButton(id); });
        m_buttons[i] = button;
    }
}

CSharedFilesWnd::~CSharedFilesWnd() {
    if (m_list && services().settings) services().settings->Set(kListLayout, m_list->SaveLayout());
    SaveLayout();
}

QPushButton* CSharedFilesWnd::Button(int id) const {
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (kButtons[i].id == id) return m_buttons[i];
    return nullptr;
}

bool CSharedFilesWnd::CreatePanel(const std::string& title, const QIcon& smallIcon) {
    // A repeated call replaces the earlier list. If the new one cannot be created the member goes
    // back to null, which the other methods test for.
    delete m_list;
    m_list = new CSharedFilesList();
    m_list->setObjectName(QStringLiteral("library"));
    if (!m_list->Create(this)) {
        delete m_list;
        m_list = nullptr;
        return false;
    }
    m_list->commandAfterSort = CSharedFilesList::kCmdAfterSort;
    m_list->setFont(ui::ProgramDynFont());
    m_list->setFrameShape(QFrame::StyledPanel);
    m_list->setFrameShadow(QFrame::Sunken);
    if (services().settings) m_list->LoadLayout(ReadSetting(kListLayout));
    m_list->SortRows(true);
    connect(m_list, &CStdListView::ParentCommand, this, [this](uint32_t id) {
        if (id == CSharedFilesList::kCmdAfterSort) InvalidateStatusStrip();
    });
    if (!CDockWnd::CreatePanel(title,
                               smallIcon.isNull() ? LibraryIcon(kIconLibraryPanel) : smallIcon))
        return false;
    Layout();
    return true;
}

void CSharedFilesWnd::OnButton(int id) {
    if (!m_list) return;
    switch (id) {
        case kIdAddFolder:
            m_list->OnCommand(kCmdAddFolder);
            break;
        case kIdRemoveFolder: {
            const QPushButton* button = Button(kIdRemoveFolder);
            // The button's position is in panel coordinates, but the menu is placed relative to
            // the list's viewport. As the button lies above the list, the resulting y is negative.
            const QPoint topLeft = m_list->viewport()->mapFrom(this, button->geometry().topLeft());
            m_list->ShowPlacedMenu(kRemoveMenuPlacement, QRect(topLeft, button->size()));
            break;
        }
        case kIdRefreshAll:
            m_list->OnCommand(kCmdRefreshAll);
            break;
        case kIdSettings:
            m_list->OnCommand(kCmdSettings);
            break;
        case kIdScanForMedia:
            m_list->OnCommand(kCmdScanForMedia);
            break;
    }
}

void CSharedFilesWnd::Layout() {
    const int w = width();
    // The 6 pixels are a margin of 1 on either side and four gaps of 1. The last button takes the
    // rounding rest: at a width of 310, b is 60, the last x is 245 and its width 64.
    const int b = (w - 6) / 5;
    const int h = ui::DialogUnitsY(14);
    for (int i = 0; i < 5; ++i) {
        const int x = 1 + i * (b + 1);
        m_buttons[static_cast<size_t>(i)]->setGeometry(x, 2, i == 4 ? w - 1 - x : b, h);
    }
    if (m_list) {
        // The list starts 3 + h pixels down and stops above the status strip; a panel too small
        // for that gives a size of 0, not a negative one.
        m_list->setGeometry(1, 2 + h + 1, std::max(0, w - 2),
                            std::max(0, height() - kStripHeight - (3 + h)));
    }
}

void CSharedFilesWnd::resizeEvent(QResizeEvent* event) {
    CDockWnd::resizeEvent(event);
    Layout();
}

void CSharedFilesWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
    PaintStatusStrip(painter, m_list ? m_list->WindowText() : std::string());
}
