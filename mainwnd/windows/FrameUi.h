#pragma once
// The window side of the application frame: the program fonts, the start-up dialogs, the main
// window's making and the end of Qt's loop.
#include <QFont>
#include <memory>

#include "mainwnd/AppFrame.h"

class CFrameUi final : public IFrameUi {
public:
    CFrameUi();
    ~CFrameUi() override;

    void MakeFonts() override;
    void DeleteFonts() override;
    bool RunLicenceDialog() override;
    std::optional<bool> RunSetupWizard() override;
    FolderChoice RunFolderMissingDialog(const std::string& path) override;
    IMainWindow* CreateMainWindow() override;
    void CopyTextToClipboard(std::string_view text) override;
    // Powers the computer off first when that was asked for; a refusal is shown.
    void Quit() override;

private:
    std::unique_ptr<QFont> m_normal;
    std::unique_ptr<QFont> m_large;
    std::unique_ptr<QFont> m_dyn;
};

// One program font by the start-up rule: the stored description, the language's face, or the
// fallback.
QFont MakeProgramFont(const char* storedKey, const char* checksumKey, int faceSlot, int sizeSlot, const QFont& fallback);
