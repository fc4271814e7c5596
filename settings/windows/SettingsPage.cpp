/*
 * Gives the settings pages their shared rules for storing typed text, and keeps the table of page
 * makers. KeepTyped records a field with its store function and its current text; focus loss,
 * Enter and CommitTyped all end in StoreIfTyped, which runs the store if the text differs from the
 * recorded one. The makers live in one map that pages fill by key and the Settings window
 * searches.
 */
#include "settings/windows/SettingsPage.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <vector>

#include "mainwnd/roles/SettingsWndRole.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/PanelManager.h"
#include "ui/windows/NumberEdit.h"
#include "ui/windows/QtText.h"

namespace {

// Created on first use, so it exists for the first caller whenever that is. std::less<> lets a
// string_view be looked up without building a string.
std::map<std::string, SettingsPageMaker, std::less<>>& Makers() {
    static std::map<std::string, SettingsPageMaker, std::less<>> makers;
    return makers;
}

// Any other kind of widget yields an empty text, so a field of that kind given to KeepTyped would
// never count as typed into.
QString FieldText(const QObject* field) {
    if (auto* line = qobject_cast<const QLineEdit*>(field)) return line->text();
    if (auto* list = qobject_cast<const QComboBox*>(field)) return list->currentText();
    if (auto* lines = qobject_cast<const QPlainTextEdit*>(field)) return lines->toPlainText();
    return {};
}

bool IsEnter(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

CSettingsPage::CSettingsPage(QWidget* parent) : CControlPage(parent) {
    mainwnd::SizeInDialogUnits(this, kWidth, kHeight);
}

void CSettingsPage::keyPressEvent(QKeyEvent* event) {
    if (IsEnter(event)) {
        CommitTyped(Leaving::MayStay);
        OnEnterKey();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CSettingsPage::showEvent(QShowEvent* event) {
    CControlPage::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. Taking the texts again then would make unsaved typing count as shown.
    if (m_shown || event->spontaneous()) return;
    // What the page was built with is no typing, whenever the page filled it in.
    m_shown = true;
    for (auto& [field, kept] : m_kept) kept.shown = FieldText(field);
}

// A second call for the same field replaces both its store function and its recorded text.
void CSettingsPage::KeepTyped(QWidget* field, std::function<void()> store) {
    m_kept[field] = Kept{std::move(store), FieldText(field)};
    field->installEventFilter(this);
}

bool CSettingsPage::Typed(QWidget* field) const {
    auto it = m_kept.find(field);
    return it != m_kept.end() && FieldText(field) != it->second.shown;
}

void CSettingsPage::MarkShown(QWidget* field) {
    auto it = m_kept.find(field);
    if (it != m_kept.end()) it->second.shown = FieldText(field);
}

void CSettingsPage::StoreIfTyped(QObject* field) {
    auto it = m_kept.find(field);
    if (it == m_kept.end() || FieldText(field) == it->second.shown) return;
    it->second.store();
    // The store may have shown the text as it keeps it.
    it->second.shown = FieldText(field);
}

bool CSettingsPage::CommitTyped(Leaving) {
    for (CNumberEdit* number : findChildren<CNumberEdit*>())
        if (number->isModified()) number->Commit();
    // The fields are copied first because each store runs code of the page, which must not meet a
    // walk over m_kept in progress.
    std::vector<QObject*> fields;
    for (const auto& [field, kept] : m_kept) fields.push_back(field);
    for (QObject* field : fields) StoreIfTyped(field);
    return true;
}

// The event is passed on after the store. If Enter then reaches the page's keyPressEvent, the
// field's text already counts as shown and is not stored twice.
bool CSettingsPage::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::FocusOut &&
         static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) ||
        IsEnter(event))
        StoreIfTyped(watched);
    return CControlPage::eventFilter(watched, event);
}

void CSettingsPage::ShowSettingsPage(const std::string& key) {
    // The page is destroyed by the switch: not while its own button is still handling the click.
    QPointer<QWidget> window = this->window();
    // The timer belongs to the window and the lambda holds no pointer to the page, so it still
    // works once the page is gone; if the window is destroyed first, the call is dropped.
    QTimer::singleShot(0, window, [window, key] {
        if (auto* panels = dynamic_cast<CPanelManager*>(services().masterWnd)) {
            panels->ShowSettings(key);
        } else if (auto* settings = dynamic_cast<ISettingsWndRole*>(window.data())) {
            settings->ShowPage(key);
        }
    });
}

CSettingsStore* CSettingsPage::Settings() {
    return services().settings;
}

std::string CSettingsPage::TextOf(const QLineEdit* edit) {
    return ui::ToBytes(edit->text());
}

void CSettingsPage::SetTextOf(QLineEdit* edit, std::string_view text) {
    edit->setText(ui::ToQString(text));
}

void RegisterSettingsPage(std::string key, SettingsPageMaker maker) {
    Makers()[std::move(key)] = std::move(maker);
}

// The pointer leads into the map: it stays valid while other keys are added, but not past
// ClearSettingsPageMakers.
const SettingsPageMaker* FindSettingsPageMaker(std::string_view key) {
    auto it = Makers().find(key);
    return it == Makers().end() ? nullptr : &it->second;
}

void ClearSettingsPageMakers() {
    Makers().clear();
}
