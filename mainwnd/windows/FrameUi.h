#pragma once
// The window side of the application frame: the program fonts, the start-up dialogs, the main
// window's making and the end of Qt's loop.
#include <QFont>
#include <memory>

#include "core/Setting.h"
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

// A program font's stored description and the checksum of the language it was chosen under
// (all 32 bits, kept as a signed number).
struct ProgramFontSettings {
    StringSetting description;
    IntSetting languageChecksum;
};
inline constexpr ProgramFontSettings kNormalFontSettings{{"NormalFont", ""},
                                                         {"NormalFontSetLangChecksum", 0}};
inline constexpr ProgramFontSettings kLargeFontSettings{{"LargeFont", ""},
                                                        {"LargeFontSetLangChecksum", 0}};
inline constexpr ProgramFontSettings kDynFontSettings{{"DynFont", ""},
                                                      {"DynFontSetLangChecksum", 0}};

// One program font by the start-up rule: the stored description, the language's face, or the
// fallback.
QFont MakeProgramFont(const ProgramFontSettings& stored, int faceSlot, int sizeSlot,
                      const QFont& fallback);
