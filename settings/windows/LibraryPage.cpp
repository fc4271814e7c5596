/*
 * Builds a settings page whose buttons do no library work themselves: a click is turned into a
 * command number and sent to the embedded filetype list. The list reports back through
 * ParentCommand, and the page answers by enabling or disabling the four buttons that need a
 * selected row. If the list cannot be created, a text stands in its place and m_list stays null,
 * which the later code checks for.
 */
#include "settings/windows/LibraryPage.h"

#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "library/LibraryCommands.h"
#include "library/windows/LibraryLists.h"
#include "mainwnd/windows/DialogUnits.h"
#include "ui/ListViewIds.h"
#include "ui/windows/ProgramFonts.h"

namespace {

constexpr int kTextNoLibrary = 7220;

}  // namespace

CLibraryPage::CLibraryPage(QWidget* parent) : CSettingsPage(parent) {
    AddGroup(1018, QStringLiteral("Available Filetypes"), 6, 4, 194, 150);
    struct Button {
        int id;
        const char* text;
        const char* name;
        uint32_t command;
        int x, y;
    };
    const Button buttons[] = {
        {1017, "New", "new", kCmdNewFiletype, 19, 18},
        {1031, "Edit", "edit", kCmdRenameFiletype, 77, 18},
        {1079, "Move Up", "moveUp", kCmdMoveFiletypeUp, 135, 18},
        {1032, "Remove", "remove", kCmdRemoveFiletype, 19, 36},
        {1034, "Add Defaults", "addDefaults", kCmdAddDefaultFiletypes, 77, 36},
        {1090, "Move Down", "moveDown", kCmdMoveFiletypeDown, 135, 36},
    };
    for (const Button& b : buttons) {
        QPushButton* button = AddButton(b.id, QString::fromLatin1(b.text), b.name, b.x, b.y, 52);
        // Copied out of the table because the click handler runs long after the constructor's
        // local array is gone.
        const uint32_t command = b.command;
        connect(button, &QPushButton::clicked, this, [this, command] {
            // Carried out after the click, as a command posted to the list.
            QPointer<CLibraryPage> page = this;
            QTimer::singleShot(0, this, [page, command] {
                if (page && page->m_list) page->m_list->Send(command);
            });
        });
        if (b.id == 1031) m_edit = button;
        if (b.id == 1032) m_remove = button;
        if (b.id == 1079) m_up = button;
        if (b.id == 1090) m_down = button;
    }

    m_list = std::make_unique<CFiletypeSettingsList>();
    // On failure the constructor ends here, with the four selection buttons disabled; a click on
    // New or Add Defaults finds m_list null and sends nothing.
    if (!m_list->Create(this)) {
        m_list.reset();
        AddText(1520, kTextNoLibrary, 19, 55, 168, 16);
        for (QPushButton* b : {m_edit, m_remove, m_up, m_down}) b->setEnabled(false);
        return;
    }
    m_list->setFrameShape(QFrame::StyledPanel);
    m_list->setFrameShadow(QFrame::Sunken);
    mainwnd::PlaceInDialogUnits(m_list.get(), 19, 55, 168, 90);
    m_list->setFont(ui::ProgramDynFont());
    m_list->notifyOnChange = true;
    connect(m_list.get(), &CStdListView::ParentCommand, this, [this](uint32_t id) {
        if (id == CFiletypeSettingsList::kControlId) UpdateButtons();
    });
    m_list->show();
    // Sets the buttons' first state, before the list has reported any change.
    UpdateButtons();
}

CLibraryPage::~CLibraryPage() {
    // The list goes before the page's other children.
    m_list.reset();
}

void CLibraryPage::UpdateButtons() {
    bool selected = false;
    // Stops at the first selected row; with no list or an empty one, selected stays false and the
    // buttons are disabled.
    for (int i = 0; m_list && i < m_list->ItemCount() && !selected; ++i)
        selected = m_list->ItemState(i, kRowSelected) != 0;
    for (QPushButton* b : {m_edit, m_remove, m_up, m_down}) b->setEnabled(selected);
}

void CLibraryPage::OnEnterKey() {
    // Moving the focus to the page itself takes it away from the field being edited.
    setFocus();
}

void CLibraryPage::Register() {
    RegisterSettingsPage("Library", [](QWidget* parent) { return new CLibraryPage(parent); });
}
