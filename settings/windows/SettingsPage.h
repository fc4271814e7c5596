#pragma once
// Base of every page of the Settings window. A page is made by the window when its tree row is
// selected and destroyed by the window when another is; it never closes itself: Enter does
// nothing in it beyond storing what was typed (a page may give it a meaning of its own), Esc goes
// on to the window, which closes as every floating window does. Every setting is written as the
// user acts on its control: a check box or radio on its click, a text field when it is left
// after the user typed into it, a number field on every commit (a step by its arrows included),
// a list on its selection. Nothing is written when a page merely opens; what was typed and not
// stored yet is stored when the page goes, whichever way the window or the page closed.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "settings/windows/ControlPage.h"

class CSettingsStore;
class QLineEdit;

class CSettingsPage : public CControlPage {
    Q_OBJECT
  public:
    // The size of every page, in dialog units.
    static constexpr int kWidth = 206;
    static constexpr int kHeight = 203;

    // Whether the page may stay when something typed cannot be stored (it then says why).
    enum class Leaving { MayStay, MustGo };

    explicit CSettingsPage(QWidget* parent);
    // Stores whatever was typed into the page and not stored yet, as leaving each field would:
    // every number field with text not committed, every field given to KeepTyped whose text
    // differs from what was shown or stored last. The window calls it before the page goes and
    // Enter in the page runs it. False when the page stays: what was typed cannot be stored, and
    // the page said why.
    virtual bool CommitTyped(Leaving leaving);

  protected:
    // Enter in the page, after what was typed is stored; nothing by default.
    virtual void OnEnterKey() {}
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // A text field (a line, a list with an edit field, a field of several lines) whose typed text
    // store keeps: run when the field loses the keyboard focus (to another control or window; a
    // popup of its own is no loss) with text other than what it showed, on Enter and when the
    // page goes. The text shown when the page first shows, and after each store, is what counts
    // as not typed.
    void KeepTyped(QWidget* field, std::function<void()> store);
    // Whether the field's text differs from what it showed when the page first showed or after
    // it was last stored.
    bool Typed(QWidget* field) const;
    // What the field shows now counts as not typed.
    void MarkShown(QWidget* field);
    // Shows the page of that key in the Settings window, through the main window as every
    // opener of a page does; this page goes then, once the event that asked has been handled.
    void ShowSettingsPage(const std::string& key);
    // The settings store; none while the program has none (nothing is then read or written).
    static CSettingsStore* Settings();
    // A text field's text as bytes, and back.
    static std::string TextOf(const QLineEdit* edit);
    static void SetTextOf(QLineEdit* edit, std::string_view text);

  private:
    // Runs the field's store when it was typed into; the text then counts as shown.
    void StoreIfTyped(QObject* field);

    struct Kept {
        std::function<void()> store;
        QString shown;
    };
    std::map<QObject*, Kept> m_kept;
    bool m_shown = false;
};

// Makes the page of a key as a child of the window (which places it).
using SettingsPageMaker = std::function<CSettingsPage*(QWidget* parent)>;
// Each page kind registers its maker at start-up; a key without one leaves the right side empty.
void RegisterSettingsPage(std::string key, SettingsPageMaker maker);
const SettingsPageMaker* FindSettingsPageMaker(std::string_view key);
void ClearSettingsPageMakers();
