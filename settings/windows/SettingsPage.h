#pragma once
// Base of every page of the Settings window. A page is made by the window when its tree row is
// selected and destroyed by the window when another is; it never closes itself: Enter does
// nothing in it (a page may give it a meaning of its own), Esc goes on to the window, which
// closes as every floating window does, and every setting is written as
// the user acts on its control: a check box or radio on its click, a text field when it loses
// the focus, a number field on every commit (a step by its arrows included), a list on its
// selection. Nothing is written when a page merely closes.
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

    explicit CSettingsPage(QWidget* parent);
    // Takes the focus from the page's control that has it, which stores that control as on any
    // loss of focus: the window calls it before the page goes, so what was typed last is kept
    // however the page or the window closed (Escape or the close box move no focus).
    void LeaveFocusedControl();

  protected:
    // Enter in the page; nothing by default.
    virtual void OnEnterKey() {}
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Runs store whenever the control loses the keyboard focus (to another control or window;
    // a popup of its own is no loss).
    void OnFocusLoss(QWidget* control, std::function<void()> store);
    // Shows the page of that key in the Settings window, through the main window as every
    // opener of a page does; this page goes then, once the event that asked has been handled.
    void ShowSettingsPage(const std::string& key);
    // The settings store; none while the program has none (nothing is then read or written).
    static CSettingsStore* Settings();
    // A text field's text as bytes, and back.
    static std::string TextOf(const QLineEdit* edit);
    static void SetTextOf(QLineEdit* edit, std::string_view text);

  private:
    std::map<QObject*, std::function<void()>> m_focusLoss;
};

// Makes the page of a key as a child of the window (which places it).
using SettingsPageMaker = std::function<CSettingsPage*(QWidget* parent)>;
// Each page kind registers its maker at start-up; a key without one leaves the right side empty.
void RegisterSettingsPage(std::string key, SettingsPageMaker maker);
const SettingsPageMaker* FindSettingsPageMaker(std::string_view key);
void ClearSettingsPageMakers();
