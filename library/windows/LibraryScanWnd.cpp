/*
 * Runs a three-step wizard inside one window, keeping no page number: the current page is worked
 * out from which child is hidden. Next on page 1 clears old results, starts the scan through the
 * filetype list and shows page 2. The progress label's Finished signal then leads to page 3, where
 * Next reads "Finish", keeps the checked folders and closes. The headings are painted rather than
 * being child widgets, so a page switch has to repaint the window as well.
 */
#include "library/windows/LibraryScanWnd.h"

#include <QPainter>
#include <QPushButton>

#include "core/LanguageTable.h"
#include "library/LibraryCommands.h"
#include "library/windows/LibraryIcons.h"
#include "library/windows/LibraryLists.h"
#include "library/windows/ScanProgressLabel.h"
#include "mainwnd/windows/DialogUnits.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr int kTextScanTitle = 2250;
constexpr int kTextIntro = 2251;
constexpr int kTextChoose = 2252;
constexpr int kTextScanning = 2253;
constexpr int kTextSelect = 2254;
constexpr int kTextScanCancel = 11101;
constexpr int kTextBack = 11104;
constexpr int kTextNext = 11105;
constexpr int kTextFinish = 11106;
constexpr int kTextStop = 11107;

// Takes the edges of the button, not its size: Stop with left 230, right 262, top 58 and bottom 95
// becomes 32 by 37 dialog units.
QPushButton* MakeButton(QWidget* parent, int id, int slot, int left, int top, int right,
                        int bottom) {
    auto* button = new QPushButton(ui::ToQString(LangText(slot)), parent);
    // The id travels with the button, and CreateWnd reads it back when it connects the clicks.
    button->setProperty("controlId", id);
    mainwnd::PlaceInDialogUnits(button, left, top, right - left, bottom - top);
    return button;
}

void DrawUnitsText(QPainter& painter, const QRect& units, int slot) {
    painter.drawText(mainwnd::DialogUnitsRect(units),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                     ui::ToQString(LangText(slot)));
}

}  // namespace

CLibraryScanWnd::CLibraryScanWnd() : CFloatWnd("LibraryScanFiles") {}

CLibraryScanWnd::~CLibraryScanWnd() = default;

// Builds the children of all three pages at once and leaves page 1 showing. The two lists are
// optional: when one cannot be created it is deleted and its member stays null, so each use tests
// it. The progress label exists in either case, so Page() and ShowPage() use it untested.
bool CLibraryScanWnd::CreateWnd() {
    auto* filetypes = new CScanFiletypeList();
    filetypes->setObjectName(QStringLiteral("filetypes"));
    if (filetypes->Create(kIdFiletypes, this)) {
        m_filetypes = filetypes;
        m_filetypes->setGeometry(mainwnd::DialogUnitsRect(QRect(10, 48, 261, 87)));
        m_filetypes->setFrameShape(QFrame::StyledPanel);
        connect(m_filetypes, &CStdListView::ParentCommand, this, [this](uint32_t id) {
            if (id == static_cast<uint32_t>(kIdFiletypes)) OnFiletypesChanged();
        });
    } else {
        delete filetypes;
    }
    m_progress = new CScanProgressLabel(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->Create();
    m_progress->setFont(ui::ProgramDynFont());
    m_progress->setGeometry(mainwnd::DialogUnitsRect(QRect(23, 58, 198, 37)));
    // Needed for Page() to start at 1: a child of a window not yet shown does not count as hidden
    // until hide() is called.
    m_progress->hide();
    connect(m_progress, &CScanProgressLabel::Finished, this, &CLibraryScanWnd::OnScanEnded);
    auto* found = new CScanFoundList();
    found->setObjectName(QStringLiteral("found"));
    if (found->Create(kIdFound, this)) {
        m_found = found;
        m_found->setGeometry(mainwnd::DialogUnitsRect(QRect(14, 32, 254, 103)));
        m_found->setFrameShape(QFrame::StyledPanel);
        m_found->hide();
    } else {
        delete found;
    }
    m_stop = MakeButton(this, kIdStop, kTextStop, 230, 58, 262, 95);
    m_stop->hide();
    m_back = MakeButton(this, kIdBack, kTextBack, 116, 154, 166, 168);
    m_back->hide();
    m_next = MakeButton(this, kIdNext, kTextNext, 166, 154, 216, 168);
    m_next->setDefault(true);
    m_cancel = MakeButton(this, kIdCancel, kTextScanCancel, 225, 154, 275, 168);
    for (QPushButton* b : {m_stop, m_back, m_next, m_cancel}) {
        // Read into a local so that the lambda holds the id of this button by value.
        const int id = b->property("controlId").toInt();
        connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    }
    // The client area ends 7 units beyond the Cancel button, whose right and bottom edges are 275
    // and 168.
    return CreateFloat(QSize(ui::DialogUnitsX(282), ui::DialogUnitsY(175)),
                       LangText(kTextScanTitle), LibraryIcon(kIconScanForMedia));
}

QPushButton* CLibraryScanWnd::Button(int id) const {
    switch (id) {
        case kIdStop:
            return m_stop;
        case kIdBack:
            return m_back;
        case kIdNext:
            return m_next;
        case kIdCancel:
            return m_cancel;
    }
    return nullptr;
}

// Asks isHidden(), not isVisible(), so the answer also holds while the window itself is not on
// screen.
int CLibraryScanWnd::Page() const {
    if (m_found && !m_found->isHidden()) return 3;
    if (!m_progress->isHidden()) return 2;
    return 1;
}

// Switches visibility only; the enabled state and the text of Next are left to the callers.
void CLibraryScanWnd::ShowPage(int page) {
    if (m_filetypes) m_filetypes->setVisible(page == 1);
    m_progress->setVisible(page == 2);
    m_stop->setVisible(page == 2);
    if (m_found) m_found->setVisible(page == 3);
    m_back->setVisible(page != 1);
    // paintEvent picks its texts and frame by Page(), so they are stale until the window is
    // repainted.
    update();
}

void CLibraryScanWnd::OnCommand(int id) {
    // Read once, before ShowPage() changes the answer: Back still has to know below that it came
    // from page 3.
    const int page = Page();
    switch (id) {
        case kIdNext:
            if (page == 1) {
                // Clearing comes before the start of the scan, because afterwards it would drop
                // the new results along with the old ones.
                m_progress->OnCommand(CScanProgressLabel::kCmdClear);
                if (m_found) m_found->Send(CScanFoundList::kCmdClear);
                if (m_filetypes) m_filetypes->StartDriveScan();
                ShowPage(2);
                // Stays disabled until OnScanEnded() or Back enables it again.
                m_next->setEnabled(false);
            } else if (page == 3) {
                // Must come before the window goes: the progress label's destructor drops what is
                // still unconfirmed.
                if (m_found) m_found->OnCommand(CScanFoundList::kCmdKeepMarked);
                close();
            }
            break;
        case kIdBack:
            if (page == 1) break;
            m_progress->OnCommand(CScanProgressLabel::kCmdClear);
            if (m_found) m_found->Send(CScanFoundList::kCmdClear);
            ShowPage(1);
            m_next->setEnabled(true);
            // Only page 3 changes the text to "Finish", so only the way back from there restores
            // it.
            if (page == 3) m_next->setText(ui::ToQString(LangText(kTextNext)));
            break;
        case kIdStop:
            // The page does not change here. Once the list has emptied, the label emits Finished
            // and OnScanEnded() moves on to page 3.
            m_progress->OnCommand(CScanProgressLabel::kCmdStop);
            break;
        case kIdCancel:
            close();
            break;
    }
}

void CLibraryScanWnd::OnScanEnded() {
    // A notice that arrives after Back was pressed must not pull the user to page 3.
    if (Page() != 2) return;
    ShowPage(3);
    if (m_found) m_found->PostCommand(kCmdCheckAll);
    m_next->setEnabled(true);
    m_next->setText(ui::ToQString(LangText(kTextFinish)));
}

void CLibraryScanWnd::OnFiletypesChanged() {
    // On the other pages Next follows the scan, so a change of marks must not touch it.
    if (Page() == 1 && m_filetypes) m_next->setEnabled(m_filetypes->AnyItemMarked());
}

void CLibraryScanWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
    const int y = ui::DialogUnitsY(146);
    // A dark line directly above a light one looks like an engraved groove; at 146 units it lies
    // above the button row, which starts at 154.
    painter.fillRect(0, y, ui::DialogUnitsX(289), 1, ui::SystemColor(ui::SysColor::BtnShadow));
    painter.fillRect(0, y + 1, ui::DialogUnitsX(289), 1,
                     ui::SystemColor(ui::SysColor::BtnHighlight));
    painter.setFont(ui::ProgramNormalFont());
    painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
    switch (Page()) {
        case 1:
            DrawUnitsText(painter, QRect(7, 8, 263, 19), kTextIntro);
            DrawUnitsText(painter, QRect(7, 27, 263, 21), kTextChoose);
            break;
        case 2: {
            DrawUnitsText(painter, QRect(7, 18, 263, 18), kTextScanning);
            // Surrounds both the path label and the Stop button: it spans 11 to 271 units across
            // and 50 to 103 down, while Stop ends at 262 and 95.
            const QRect outer = mainwnd::DialogUnitsRect(QRect(11, 50, 260, 53));
            const QColor shadow = ui::SystemColor(ui::SysColor::BtnShadow);
            const QColor light = ui::SystemColor(ui::SysColor::BtnHighlight);
            auto frame = [&](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
                painter.fillRect(r.left(), r.top(), r.width(), 1, topLeft);
                painter.fillRect(r.left(), r.top(), 1, r.height(), topLeft);
                painter.fillRect(r.left(), r.bottom(), r.width(), 1, bottomRight);
                painter.fillRect(r.right(), r.top(), 1, r.height(), bottomRight);
            };
            frame(outer, shadow, light);
            // The same frame one pixel further in with the colours swapped, which makes the border
            // look etched.
            frame(outer.adjusted(1, 1, -1, -1), light, shadow);
            break;
        }
        case 3:
            DrawUnitsText(painter, QRect(9, 13, 261, 15), kTextSelect);
            break;
    }
}
