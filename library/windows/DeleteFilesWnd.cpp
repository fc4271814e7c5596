/*
 * Shows the files waiting for deletion in a list with two buttons below it, and turns clicks and
 * closing into commands for that list. The window deletes nothing itself: the buttons post their
 * command, while closing and destruction send the cancel. The m_cancelled flag links those last
 * two, so that a window closed and then destroyed cancels once.
 */
#include "library/windows/DeleteFilesWnd.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPushButton>

#include "core/LanguageTable.h"
#include "library/LibraryCommands.h"
#include "library/windows/LibraryIcons.h"
#include "library/windows/LibraryLists.h"
#include "mainwnd/windows/DialogUnits.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr int kTextTitle = 2240;
constexpr int kTextQuestion = 2241;
constexpr int kTextDeleteFiles = 2242;
constexpr int kTextCancel = 11101;

}  // namespace

// Closing (Escape among the ways) cancels what is still pending, as Cancel does.
CDeleteFilesWnd::CDeleteFilesWnd() : CFloatWnd("DeleteFiles") {}

CDeleteFilesWnd::~CDeleteFilesWnd() {
    // However the window went, what is still waiting is let be.
    if (m_list && !m_cancelled) m_list->Send(kCmdCancelDelete);
}

bool CDeleteFilesWnd::CreateWnd() {
    // The list is made without a parent, so when Create fails it has to be deleted by hand. m_list
    // then stays null, which the button handlers, closeEvent and the destructor all test for.
    auto* list = new CDeleteFilesList();
    list->setObjectName(QStringLiteral("deleteFiles"));
    if (list->Create(this)) {
        m_list = list;
        m_list->setFont(ui::ProgramDynFont());
        m_list->setFrameShape(QFrame::StyledPanel);
        m_list->setGeometry(mainwnd::DialogUnitsRect(QRect(7, 26, 284, 65)));
    } else {
        delete list;
    }
    auto* remove = new QPushButton(ui::ToQString(LangText(kTextDeleteFiles)), this);
    remove->setProperty("controlId", kIdDeleteFiles);
    mainwnd::PlaceInDialogUnits(remove, 187, 100, 50, 14);
    connect(remove, &QPushButton::clicked, this, [this] {
        if (m_list) m_list->PostCommand(kCmdDeleteAllFiles);
    });
    // The row lines up with the list: Cancel ends at 241 + 50 = 291, as the list does at 7 + 284,
    // and the window width of 298 leaves a margin of 7.
    auto* cancel = new QPushButton(ui::ToQString(LangText(kTextCancel)), this);
    cancel->setProperty("controlId", kIdCancel);
    mainwnd::PlaceInDialogUnits(cancel, 241, 100, 50, 14);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_list) m_list->PostCommand(kCmdCancelDelete);
    });
    return CreateFloat(QSize(ui::DialogUnitsX(298), ui::DialogUnitsY(121)), LangText(kTextTitle),
                       LibraryIcon(kIconDeleteFiles));
}

void CDeleteFilesWnd::closeEvent(QCloseEvent* event) {
    if (m_list) {
        m_list->Send(kCmdCancelDelete);
        // Tells the destructor that the cancel has already gone out.
        m_cancelled = true;
    }
    CFloatWnd::closeEvent(event);
}

void CDeleteFilesWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
    painter.setFont(ui::ProgramNormalFont());
    painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
    // The question takes units 9 to 19 from the top, clear of the list that starts at 26.
    painter.drawText(mainwnd::DialogUnitsRect(QRect(7, 9, 284, 10)),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ui::ToQString(LangText(kTextQuestion)));
}
