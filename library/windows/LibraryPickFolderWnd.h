#pragma once
// The first of the two "LibraryAddFolder" windows: the folder picker. Once a folder is chosen
// the window closes and opens the add-folder window for it; without a choice it just closes.
#include <string>

#include "mainwnd/roles/LibraryWndRoles.h"
#include "ui/windows/FloatWnd.h"

class CFolderPickHost;

class CLibraryPickFolderWnd final : public CFloatWnd, public ILibraryPickFolderWndRole {
    Q_OBJECT
  public:
    static constexpr int kPickerId = 1500;

    CLibraryPickFolderWnd();
    ~CLibraryPickFolderWnd() override;

    // A leading byte 0x01 asks for the notice after the folder was added.
    bool Create(const std::string& argument) override;
    CFolderPickHost* Picker() const { return m_picker; }
    // Where the picker opens: the folder chosen last while it is there; empty for the home
    // folder.
    static std::string StartFolder();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    CFolderPickHost* m_picker = nullptr;
    bool m_postNotify = false;
    bool m_handedOver = false;
};
