#pragma once
// The "Library" page: the library's filetypes in a list with buttons that add, edit, reorder,
// remove and restore them; the list carries the buttons' commands out on the library. Enter
// ends an edit in the list.
#include <memory>

#include "settings/windows/SettingsPage.h"

class CFiletypeSettingsList;
class QPushButton;

class CLibraryPage final : public CSettingsPage {
    Q_OBJECT
  public:
    explicit CLibraryPage(QWidget* parent);
    ~CLibraryPage() override;

    // Null when the library is not there.
    CFiletypeSettingsList* List() const { return m_list.get(); }

    static void Register();

  protected:
    void OnEnterKey() override;

  private:
    // The buttons that act on a selected filetype are enabled while one is selected.
    void UpdateButtons();

    std::unique_ptr<CFiletypeSettingsList> m_list;
    QPushButton* m_edit = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_up = nullptr;
    QPushButton* m_down = nullptr;
};
