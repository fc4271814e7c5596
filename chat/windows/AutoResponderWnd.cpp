/*
 * Lets the user add, edit and remove auto-responders, with the settings as the only store. A list
 * row number is also the slot number, because FillList adds titles from slot 0 and stops at the
 * first unset pair; selecting, editing and removing all rely on that. OnSelChange loads the
 * selected slot's text into the edit, and the edit's loss of focus writes it back through
 * OnContentsKillFocus. Inserting and removing change the slots first and then rebuild the list.
 */
#include "chat/windows/AutoResponderWnd.h"

#include <QEvent>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "chat/UserLists.h"
#include "chat/windows/ChatPrompts.h"
#include "core/Codepage.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/MainIcons.h"
#include "mainwnd/windows/WindowMakers.h"
#include "ui/windows/MessageEdit.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr int kResponderTitleText = 100;
constexpr int kResponderInsertText = 101;
constexpr int kResponderRemoveText = 102;
constexpr int kResponderFullText = 103;
constexpr int kResponderPromptTitle = 104;
constexpr int kResponderPromptText = 105;
constexpr int kResponderNewText = 106;

struct Responder {
    std::string title;
    std::string text;
    // Both halves are needed: a slot with a title but no text counts as unset and ends the list.
    bool Set() const { return !title.empty() && !text.empty(); }
};

// A slot outside 0 to 49 reads as an empty pair instead of failing. OnRemoveSelected relies on
// this when it asks for the slot after the last one.
Responder ReadResponder(int slot) {
    CSettingsStore* settings = services().settings;
    if (!settings || slot < 0 || slot >= CAutoResponderWnd::kSlots) return {};
    // A null from the settings becomes an empty text below, since a std::string must not be built
    // from a null pointer.
    const char* title = settings->Get(kAutoResponderTitle(slot));
    const char* text = settings->Get(kAutoResponderContents(slot));
    return {title ? title : "", text ? text : ""};
}

// Unlike ReadResponder this does not check the slot, so callers must pass 0 to 49. Writing an
// empty pair marks the slot as unset.
void WriteResponder(int slot, const Responder& r) {
    CSettingsStore* settings = services().settings;
    if (!settings) return;
    settings->Set(kAutoResponderTitle(slot), r.title);
    settings->Set(kAutoResponderContents(slot), r.text);
}

std::string Replaced(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

}  // namespace

void CAutoResponderWnd::Register() {
    WindowMakers().autoResponderWnd = []() -> CFloatWnd* { return new CAutoResponderWnd(); };
}

CAutoResponderWnd::CAutoResponderWnd()
    : CFloatWnd("AutoResponder"),
      m_insert(new QPushButton(ui::LangQText(kResponderInsertText), this)),
      m_remove(new QPushButton(ui::LangQText(kResponderRemoveText), this)),
      m_list(new QListWidget(this)),
      m_text(new CMessageEdit(kMaxText, this)) {
    setFont(ui::ProgramNormalFont());
    m_insert->setObjectName(QStringLiteral("insertNew"));
    m_insert->setProperty("controlId", kIdInsertNew);
    mainwnd::PlaceInDialogUnits(m_insert, 0, 1, 116, 14);
    connect(m_insert, &QPushButton::clicked, this, [this] { OnInsertNew(); });
    m_remove->setObjectName(QStringLiteral("removeSelected"));
    m_remove->setProperty("controlId", kIdRemoveSelected);
    mainwnd::PlaceInDialogUnits(m_remove, 118, 1, 116, 14);
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemoveSelected(); });

    m_list->setObjectName(QStringLiteral("titles"));
    m_list->setProperty("controlId", kIdList);
    m_list->setGeometry(mainwnd::DialogUnitsRect(QRect(0, 16, 234, 52)));
    m_list->setFont(ui::ProgramDynFont());
    m_list->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { OnSelChange(); });

    m_text->setObjectName(QStringLiteral("text"));
    m_text->setProperty("controlId", kIdText);
    m_text->setGeometry(mainwnd::DialogUnitsRect(QRect(0, 69, 234, 54)));
    m_text->setFont(ui::ProgramDynFont());
    // The filter brings the edit's focus loss to eventFilter, which is where typed text gets
    // stored.
    m_text->installEventFilter(this);
}

QPushButton* CAutoResponderWnd::Button(int id) const {
    return id == kIdInsertNew ? m_insert : id == kIdRemoveSelected ? m_remove : nullptr;
}

bool CAutoResponderWnd::CreateWnd() {
    FillList();
    return CreateFloat(QSize(ui::DialogUnitsX(234), ui::DialogUnitsY(122)),
                       LangText(kResponderTitleText),
                       mainwnd::LetterIcon(QColor(0xC8, 0x3C, 0x3C), Qt::white, "A"));
}

std::vector<std::string> CAutoResponderWnd::Titles() const {
    std::vector<std::string> out;
    for (int row = 0; row < m_list->count(); ++row)
        out.push_back(ui::ToBytes(m_list->item(row)->text()));
    return out;
}

int CAutoResponderWnd::Selection() const {
    return m_list->currentRow();
}

void CAutoResponderWnd::Select(int row) {
    m_list->setCurrentRow(row);
}

void CAutoResponderWnd::FillList() {
    {
        // Clearing and filling would otherwise emit currentRowChanged and run OnSelChange on a
        // half-built list. It is called once by hand after the block instead.
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        for (int slot = 0; slot < CAutoResponderWnd::kSlots; ++slot) {
            const Responder r = ReadResponder(slot);
            // Stopping here, rather than skipping the slot, keeps row and slot numbers equal.
            if (!r.Set()) break;
            m_list->addItem(ui::ToQString(r.title));
        }
        m_list->setCurrentRow(-1);
    }
    OnSelChange();
}

// Brings the edit and the Remove button in line with the selection. The text is read afresh from
// the settings, so it shows what was last stored and not what was last typed.
void CAutoResponderWnd::OnSelChange() {
    const int slot = Selection();
    if (slot < 0 || slot >= CAutoResponderWnd::kSlots) {
        m_text->setEnabled(false);
        m_remove->setEnabled(false);
        m_text->SetText("");
        return;
    }
    m_text->setEnabled(true);
    m_remove->setEnabled(true);
    m_text->SetText(ReadResponder(slot).text);
}

void CAutoResponderWnd::OnContentsKillFocus() {
    // The text goes to the slot selected at the moment the focus leaves; with no selection there
    // is nowhere to store it and it is dropped.
    const int slot = Selection();
    if (slot < 0 || slot >= CAutoResponderWnd::kSlots) return;
    // The settings cannot carry a line break; the reply goes out as one line anyway.
    std::string flat;
    const std::string typed = m_text->Text();
    for (size_t i = 0; i < typed.size(); ++i) {
        // In "a\r\nb" the '\r' is skipped and the '\n' becomes the blank, giving "a b" with one
        // blank. A '\r' without a '\n' after it becomes a blank itself.
        if (typed[i] == '\r' && i + 1 < typed.size() && typed[i + 1] == '\n') continue;
        flat += typed[i] == '\r' || typed[i] == '\n' ? ' ' : typed[i];
    }
    // The cut comes after the folding, so a "\r\n" pair counts as one byte towards the 400.
    // Swapping quotes for blanks keeps the length, so it cannot break the limit.
    std::string text = Replaced(CutText(flat, kMaxText), '"', ' ');
    // Never empty, so that editing cannot end the list here.
    if (text.empty()) text = " ";
    if (CSettingsStore* settings = services().settings)
        settings->Set(kAutoResponderContents(slot), text);
}

void CAutoResponderWnd::OnInsertNew() {
    // The first unset slot is the one right after the listed run, so a new responder appears at
    // the end of the list.
    int slot = 0;
    while (slot < CAutoResponderWnd::kSlots && ReadResponder(slot).Set()) ++slot;
    if (slot == CAutoResponderWnd::kSlots) {
        ui::Prompts().Message(this, "Tulgo", LangText(kResponderFullText),
                              ui::PromptIcon::Information, ui::PromptButtons::Ok);
        return;
    }
    const std::optional<std::string> answer =
        AskText(this, {.title = LangText(kResponderPromptTitle),
                       .prompt = LangText(kResponderPromptText),
                       .value = {},
                       .maxLength = kMaxAnswer});
    if (!answer) return;
    const std::string title = Replaced(*answer, '"', '\'');
    // The limit is in bytes and lower than what the prompt takes: a title of 33 bytes or more is
    // not stored. An empty one would leave the slot unset.
    if (title.empty() || title.size() > kMaxTitle) return;
    // The new slot gets a starter text because a title alone would not count as set, and FillList
    // would then stop before it.
    WriteResponder(slot, {title, LangText(kResponderNewText)});
    FillList();
    Select(slot);
    OnSelChange();
}

void CAutoResponderWnd::OnRemoveSelected() {
    const int selected = Selection();
    if (selected < 0 || selected >= CAutoResponderWnd::kSlots) {
        m_text->setEnabled(false);
        m_remove->setEnabled(false);
        m_text->SetText("");
        return;
    }
    // Each later slot moves down one; the first empty pair clears the last used slot.
    for (int slot = selected; slot < CAutoResponderWnd::kSlots; ++slot) {
        // Removing row 0 of A, B, C writes B to slot 0, C to slot 1 and an empty pair to slot 2,
        // then stops. With all 50 in use, slot 49 is cleared by the empty pair read for slot 50.
        const Responder next = ReadResponder(slot + 1);
        WriteResponder(slot, next);
        if (!next.Set()) break;
    }
    // The rebuild also drops the selection, which empties and disables the edit, so its old text
    // cannot be written to the responder that moved into this slot.
    FillList();
}

bool CAutoResponderWnd::eventFilter(QObject* watched, QEvent* event) {
    // The filter only looks on: the event still goes to the base class, so the edit handles its
    // own focus loss as usual.
    if (watched == m_text && event->type() == QEvent::FocusOut) OnContentsKillFocus();
    return CFloatWnd::eventFilter(watched, event);
}

void CAutoResponderWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
}
