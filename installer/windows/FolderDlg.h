#pragma once
// Page 3: the folder Tulgo goes into. "Browse" picks a parent folder (a "Tulgo" folder within it
// is used); "Next >" accepts the folder when it can be written, else says why on the page;
// "< Back" returns kBack and the caller keeps its own folder.
#include <QString>
#include <functional>

#include "installer/windows/SetupPage.h"

class QLabel;

namespace installer {

class CFolderDlg : public CSetupPage {
    Q_OBJECT

  public:
    // Asks the user for a folder (parent window, title, folder to start in); "" when cancelled.
    using FolderChooser = std::function<QString(QWidget*, const QString&, const QString&)>;
    static FolderChooser DefaultChooser();

    CFolderDlg(const QString& folder, FolderChooser chooser, QWidget* parent = nullptr);

    const QString& Folder() const { return m_folder; }
    QLabel* FolderText() const { return m_folderText; }
    QLabel* Problem() const { return m_problem; }

    // The folder used when the user chose parent: its trailing slashes dropped, "/Tulgo" added.
    static QString InstallFolderWithin(const QString& parent);

  private:
    void Browse();
    void Next();

    QString m_folder;
    FolderChooser m_chooser;
    QLabel* m_folderText;
    QLabel* m_problem;
};

}  // namespace installer
