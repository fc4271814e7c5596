#pragma once
// The "Launching" page: the launch table's entries, which the transfer and library windows'
// context menus offer for opening a file with an outside program. An entry is chosen by its
// title; "Save" writes it and rewrites the launch settings, "Delete" takes it out of the table
// the menus use (the settings follow at the next "Save").
#include "settings/windows/SettingsPage.h"

class QComboBox;
class QLineEdit;

class CLaunchingPage final : public CSettingsPage {
    Q_OBJECT
  public:
    explicit CLaunchingPage(QWidget* parent);

    static void Register();

  private:
    // The titles of the complete entries, sorted as the list shows them.
    void FillList();
    void ShowEntry(const QString& title);
    void Save();
    void Delete();
    void Say(int slot);

    QComboBox* m_title;
    // File extensions, action, command, parameters, working folder.
    QLineEdit* m_fields[5];
};
