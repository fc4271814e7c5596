/*
 * Edits the table of launch entries, each a title with five more texts. Choosing a title copies
 * its entry into the fields; Save puts the typed entry into LaunchList and the settings store,
 * while Delete changes LaunchList alone and sets m_deletedUnsaved. CommitTyped settles both kinds
 * of pending work when the page is left: it compares the typed texts with m_shown to find an
 * unsaved edit, and the flag tells it of a deletion not yet written. MarkShown therefore has to
 * follow every step in which the page itself changes the fields.
 */
#include "settings/windows/LaunchingPage.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "core/LanguageTable.h"
#include "core/LaunchList.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "settings/LaunchTable.h"
#include "ui/windows/PlainTextValidator.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"

namespace {

constexpr int kTitleId = 1014;
constexpr int kSaveId = 1017;
constexpr int kDeleteId = 1031;
// Index i means the same field in all four arrays, and their order is that of the texts after the
// title in an entry. Typed, ShowEntry and Save rely on it; Save, for one, takes field 2 as the
// command.
constexpr int kFieldIds[5] = {1010, 1011, 1012, 1013, 1016};
constexpr int kLabelIds[5] = {1127, 1091, 1103, 1104, 1105};
constexpr int kLabelTexts[5] = {7205, 7206, 7207, 7208, 7209};
constexpr const char* kFieldNames[5] = {"extensions", "action", "command", "parameters", "folder"};

constexpr int kActionHintId = 1099;
constexpr const char* kActionHint =
    "With %path% as the command, Action names a desktop action of the file's program (such as "
    "enqueue); open, none or one it lacks opens the file as the desktop does.";

constexpr int kTextNoTitle = 7211;
constexpr int kTextTableFull = 7212;
constexpr int kTextNoCommand = 7213;

}  // namespace

CLaunchingPage::CLaunchingPage(QWidget* parent) : CSettingsPage(parent) {
    AddText(1018, 7200, 6, 4, 194, 32);
    AddText(1021, 7201, 6, 40, 120, 8);
    m_title = AddList(kTitleId, "title", {}, 6, 50, 118);
    m_title->setEditable(true);
    m_title->setValidator(new CPlainTextValidator(m_title));
    // Enter would otherwise add the typed text as an item, while the items are meant to come from
    // FillList alone.
    m_title->setInsertPolicy(QComboBox::NoInsert);
    m_title->setFont(ui::ProgramDynFont());
    QPushButton* save = AddButton(kSaveId, 7202, "save", 128, 49, 34);
    QPushButton* remove = AddButton(kDeleteId, 7203, "delete", 166, 49, 34);
    AddText(1048, 7204, 6, 68, 194, 8);
    for (int i = 0; i < 5; ++i) {
        const int y = 82 + 16 * i;
        AddText(kLabelIds[i], kLabelTexts[i], 6, y + 2, 46, 8);
        m_fields[i] = AddEdit(kFieldIds[i], kFieldNames[i], 54, y, 146);
    }
    AddText(1098, 7210, 6, 162, 194, 16);
    // What the action does, which the page's own texts leave unsaid.
    AddText(kActionHintId, QString::fromLatin1(kActionHint), 6, 179, 194, 24)
        ->setObjectName(QStringLiteral("actionHint"));

    FillList();
    // A combo box selects its first item when it is filled, so the choice is taken back to open
    // the page blank. MarkShown comes after it, so a page left untouched counts as unchanged.
    m_title->setCurrentIndex(-1);
    MarkShown();
    // activated comes only from the user's choice. The index changes made in FillList and Save do
    // not set it off, so they leave the fields alone.
    connect(m_title, &QComboBox::activated, this,
            [this](int index) { ShowEntry(m_title->itemText(index)); });
    connect(save, &QPushButton::clicked, this, [this] { Save(); });
    connect(remove, &QPushButton::clicked, this, [this] { Delete(); });
}

std::array<std::string, 6> CLaunchingPage::Typed() const {
    std::array<std::string, 6> texts;
    texts[0] = ui::ToBytes(m_title->currentText());
    for (size_t i = 0; i < 5; ++i) texts[i + 1] = ui::ToBytes(m_fields[i]->text());
    return texts;
}

// Returns whether the page may be left.
bool CLaunchingPage::CommitTyped(Leaving leaving) {
    const std::array<std::string, 6> typed = Typed();
    const bool empty =
        std::all_of(typed.begin(), typed.end(), [](const std::string& t) { return t.empty(); });
    // Everything emptied is nothing to keep.
    if (typed != m_shown && !empty) {
        // With MustGo the save is quiet, and a refused entry is given up: a title typed without a
        // command is dropped with no message. With MayStay the user is told why and the page
        // stays. A save that succeeds can return at once, since it writes the whole list,
        // deletions included.
        if (Save(leaving == Leaving::MustGo)) return true;
        if (leaving == Leaving::MayStay) return false;
    }
    // An entry deleted since the last save is gone at the next start too.
    if (m_deletedUnsaved) {
        if (CSettingsStore* settings = services().settings)
            WriteLaunchSettings(LaunchList().Texts(), *settings);
        m_deletedUnsaved = false;
    }
    return true;
}

void CLaunchingPage::FillList() {
    // The sorted order differs from the table's, so an item's index says nothing about its entry;
    // ShowEntry looks it up by title instead. The stable sort keeps titles that differ only in
    // case in table order.
    std::vector<std::string> titles = LaunchTitles(LaunchList().Texts());
    // The list sorts its items as the desktop's sorted lists do, ignoring case.
    std::stable_sort(titles.begin(), titles.end(), [](const std::string& a, const std::string& b) {
        return CompareAsciiNoCase(a, b) < 0;
    });
    // clear also empties the edit line, so the typed title is kept and put back at the end.
    const QString typed = m_title->currentText();
    m_title->clear();
    for (const std::string& title : titles) m_title->addItem(ui::ToQString(title));
    m_title->setEditText(typed);
}

void CLaunchingPage::ShowEntry(const QString& title) {
    const std::vector<std::string>& texts = LaunchList().Texts();
    const std::optional<size_t> k = FindLaunchEntry(texts, ui::ToBytes(title));
    if (!k) return;
    // The table is one flat list with each entry's texts in a row, title first. With six texts to
    // an entry, entry 2 has its title at 12 and its fields at 13 to 17.
    for (size_t i = 0; i < 5; ++i)
        m_fields[i]->setText(ui::ToQString(texts[*k * CLaunchList::kTextsPerTool + 1 + i]));
    MarkShown();
}

// Returns false when the title is empty, the command is blank or the table takes no more. quiet
// only holds back the message; the result is the same.
bool CLaunchingPage::Save(bool quiet) {
    const auto refuse = [this, quiet](int slot) {
        if (!quiet) Say(slot);
        return false;
    };
    const std::string title = ui::ToBytes(m_title->currentText());
    if (title.empty()) return refuse(kTextNoTitle);
    std::string field[5];
    for (int i = 0; i < 5; ++i) field[i] = ui::ToBytes(m_fields[i]->text());
    // Nothing could run such an entry: every launch of it would be refused.
    if (field[2].find_first_not_of(" \t") == std::string::npos) return refuse(kTextNoCommand);
    // Worked on as a copy, so a refused entry leaves LaunchList as it was.
    std::vector<std::string> texts = LaunchList().Texts();
    if (!SaveLaunchEntry(texts, {title, field[0], field[1], field[2], field[3], field[4]}))
        return refuse(kTextTableFull);
    LaunchList().SetTexts(texts);
    if (CSettingsStore* settings = services().settings) WriteLaunchSettings(texts, *settings);
    // The whole list has just been handed over for writing, so an earlier deletion went with it.
    m_deletedUnsaved = false;
    FillList();
    const QString saved = ui::ToQString(title);
    for (int i = 0; i < m_title->count(); ++i) {
        if (!m_title->itemText(i).startsWith(saved)) continue;
        m_title->setCurrentIndex(i);
        break;
    }
    MarkShown();
    return true;
}

void CLaunchingPage::Delete() {
    const std::string title = ui::ToBytes(m_title->currentText());
    if (title.empty()) return Say(kTextNoTitle);
    std::vector<std::string> texts = LaunchList().Texts();
    DeleteLaunchEntries(texts, title);
    LaunchList().SetTexts(texts);
    // The settings are not written here; the deletion reaches them with the next Save or when
    // CommitTyped runs.
    m_deletedUnsaved = true;
    FillList();
    for (QLineEdit* field : m_fields) field->clear();
    // FillList has put the deleted title back into the edit line. Marking that state as shown
    // keeps CommitTyped from taking the leftover title for a new entry.
    MarkShown();
}

void CLaunchingPage::Say(int slot) {
    ui::Prompts().Message(this, "Tulgo", LangText(slot), ui::PromptIcon::Warning,
                          ui::PromptButtons::Ok);
}

void CLaunchingPage::Register() {
    RegisterSettingsPage("Launching", [](QWidget* parent) { return new CLaunchingPage(parent); });
}
