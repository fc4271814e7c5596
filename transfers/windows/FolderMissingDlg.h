#pragma once
#include <QDialog>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

// Asked at start-up while the incoming folder does not exist: the user names another one
// (Continue) or ends the program (Exit). The start-up stores the folder and looks again.
class CFolderMissingDlg : public QDialog {
    Q_OBJECT
  public:
    CFolderMissingDlg(QWidget* parent, const std::string& path);

    // The folder text as it stands.
    std::string Folder() const;
    QLineEdit* FolderEdit() const { return m_folder; }
    QPushButton* BrowseButton() const { return m_browse; }
    QPushButton* HelpButton() const { return m_help; }
    QPushButton* ContinueButton() const { return m_continue; }
    QPushButton* ExitButton() const { return m_exit; }

    // Runs the dialog modally: the folder chosen with Continue, none for Exit.
    static std::optional<std::string> Ask(QWidget* parent, const std::string& path);
    // Plugs Ask into the start-up (WindowMakers().folderMissing).
    static void Register();

  private:
    void OnBrowse();
    void OnHelp();

    QLineEdit* m_folder;
    QPushButton* m_browse;
    QPushButton* m_help;
    QPushButton* m_continue;
    QPushButton* m_exit;
};

// The help page of the dialog on the program's web site.
inline constexpr const char* kFolderMissingHelpPage = "/help/iffp.html";
