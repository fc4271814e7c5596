#pragma once
// The "Launching" page: the launch table's entries, which the transfer and library windows'
// context menus offer for opening a file with an outside program. An entry is chosen by its
// title; "Save" writes it and rewrites the launch settings, "Delete" takes it out of the table
// the menus use (the settings follow at the next "Save", or when the page goes). An entry typed
// and not saved is saved as by "Save" on Enter and when the page goes; one that cannot be saved
// keeps the page, which says why.
#include <array>
#include <string>

#include "settings/windows/SettingsPage.h"

class QComboBox;
class QLineEdit;

class CLaunchingPage final : public CSettingsPage {
    Q_OBJECT
  public:
    explicit CLaunchingPage(QWidget* parent);

    bool CommitTyped(Leaving leaving) override;

    static void Register();

  private:
    // The title and the five fields as they stand.
    std::array<std::string, 6> Typed() const;
    // What the page shows now counts as not typed.
    void MarkShown() { m_shown = Typed(); }
    // The titles of the complete entries, sorted as the list shows them.
    void FillList();
    void ShowEntry(const QString& title);
    // False when the entry cannot be saved; quiet: without saying why.
    bool Save(bool quiet = false);
    void Delete();
    void Say(int slot);

    QComboBox* m_title;
    // File extensions, action, command, parameters, working folder.
    QLineEdit* m_fields[5];
    // The title and fields as last shown, saved or emptied.
    std::array<std::string, 6> m_shown;
    bool m_deletedUnsaved = false;
};
