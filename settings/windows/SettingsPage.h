#pragma once
// Base of every page of the Settings window. A page is made by the window when its tree row is
// selected and destroyed by the window when another is; it never closes itself: Enter and Esc do
// nothing in it (a page may give Enter a meaning of its own), and every setting is written as
// the user acts on its control.
#include <functional>
#include <string>
#include <string_view>

#include "settings/windows/ControlPage.h"

class CSettingsPage : public CControlPage {
    Q_OBJECT
  public:
    // The size of every page, in dialog units.
    static constexpr int kWidth = 206;
    static constexpr int kHeight = 203;

    explicit CSettingsPage(QWidget* parent);

  protected:
    // Enter in the page; nothing by default.
    virtual void OnEnterKey() {}
    void keyPressEvent(QKeyEvent* event) override;
};

// Makes the page of a key as a child of the window (which places it).
using SettingsPageMaker = std::function<CSettingsPage*(QWidget* parent)>;
// Each page kind registers its maker at start-up; a key without one leaves the right side empty.
void RegisterSettingsPage(std::string key, SettingsPageMaker maker);
const SettingsPageMaker* FindSettingsPageMaker(std::string_view key);
void ClearSettingsPageMakers();
