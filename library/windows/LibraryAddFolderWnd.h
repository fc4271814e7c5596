#pragma once
// The second "LibraryAddFolder" window: names the new library folder (a name no member of the
// library bears yet), chooses its filetypes and whether its sub-folders are included, and on
// "OK" (or Enter) sends the library the request that adds the folder.
#include <string>

#include "mainwnd/roles/LibraryWndRoles.h"
#include "ui/windows/FloatWnd.h"

class IObject;
class QCheckBox;
class QLineEdit;
class CFiletypeIncludeList;

class CLibraryAddFolderWnd final : public CFloatWnd, public ILibraryAddFolderWndRole {
    Q_OBJECT
  public:
    enum : int {
        kIdOk = 1502,
        kIdCancel = 1503,
        kIdName = 1504,
        kIdSubFolders = 1505,
        kIdList = 1520
    };

    CLibraryAddFolderWnd();
    ~CLibraryAddFolderWnd() override;

    // argument: an optional 0x01 (the notice after adding), then the folder's path. False
    // without a library.
    bool Create(const std::string& argument) override;
    // Adds the folder as the window stands, then closes it.
    void Add();

    // The first of name, name(1), ... name(998) no member of the library bears; name(999)
    // when all are taken.
    static std::string ProposedName(IObject* library, const std::string& base);

    const std::string& FolderPath() const { return m_path; }
    QLineEdit* NameEdit() const { return m_name; }
    QCheckBox* SubFolders() const { return m_subFolders; }
    CFiletypeIncludeList* Filetypes() const { return m_list; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string m_path;
    bool m_postNotify = false;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_subFolders = nullptr;
    CFiletypeIncludeList* m_list = nullptr;
};
