/*
 * Carries out what the application frame needs from Qt: it makes the three program fonts, runs the
 * start-up dialogs, creates the main window and ends the event loop. The fonts are owned here,
 * while the globals NormalFont, LargeFont and DynFont only point at them, so MakeFonts and
 * DeleteFonts keep both sides in step. The setup wizard and the folder dialog come from
 * WindowMakers and may be absent, for which each caller gets a distinct answer.
 */
#include "mainwnd/windows/FrameUi.h"

#include <QApplication>
#include <QFontDatabase>
#include <cstdio>
#include <cstdlib>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/Util.h"
#include "mainwnd/MasterRules.h"
#include "mainwnd/windows/FontDescription.h"
#include "mainwnd/windows/LicenceDlg.h"
#include "mainwnd/windows/MasterWnd.h"
#include "mainwnd/windows/PowerOff.h"
#include "mainwnd/windows/WindowMakers.h"
#include "ui/windows/ListIcons.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"

namespace {
constexpr int kTextPowerOffFailed = 1623;
}  // namespace

QFont MakeProgramFont(const ProgramFontSettings& settings, int faceSlot, int sizeSlot,
                      const QFont& fallback) {
    const std::string face = LangText(faceSlot);
    const std::string stored = ReadSetting(settings.description);
    // The setting holds the 32 bits as a signed number; the cast restores them, so a stored -1
    // compares as 0xFFFFFFFF.
    const auto storedChecksum = static_cast<uint32_t>(ReadSetting(settings.languageChecksum));
    const uint32_t checksum = services().language ? services().language->Checksum() : 0;
    switch (ChooseFontSource(face, storedChecksum, checksum, stored)) {
        case FontSource::Stored:
            // A stored description that can't be parsed leads to the fallback, not to the
            // language's face.
            if (std::optional<FontRecord> record = FontRecordFromKey(stored))
                return FontOfRecord(*record);
            break;
        case FontSource::Language: {
            // atoi gives 0 for text without a leading number, so a bad size slot fails the range
            // test below and ends at the fallback. Sizes 1 to 199 pass.
            const int points = std::atoi(LangText(sizeSlot));
            if (points > 0 && points < 200) return QFont(ui::ToQString(face), points);
            break;
        }
        case FontSource::Fallback:
            break;
    }
    return fallback;
}

CFrameUi::CFrameUi() {
    // The list rows draw their marks by icon number; unregistered, a mark column stays blank.
    ui::RegisterListIcons();
}

CFrameUi::~CFrameUi() {
    DeleteFonts();
}

void CFrameUi::MakeFonts() {
    // The desktop's own fonts stand in for the system fonts of the fallbacks; the program font
    // falls back to 8 points of the desktop's face.
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QFont small = general;
    small.setPointSize(8);
    m_normal = std::make_unique<QFont>(MakeProgramFont(kNormalFontSettings, 90, 91, small));
    m_large = std::make_unique<QFont>(MakeProgramFont(kLargeFontSettings, 92, 93, general));
    m_dyn =
        std::make_unique<QFont>(MakeProgramFont(kDynFontSettings, 94, 95, QApplication::font()));
    // The globals are set again on each call, because the assignments above have deleted the
    // earlier fonts.
    NormalFont = m_normal.get();
    LargeFont = m_large.get();
    DynFont = m_dyn.get();
    // Base units are measured from the new fonts, so this has to come after they are made.
    g_largeFontMetrics = ui::MeasureBaseUnits(*m_large);
    g_dialogBaseUnits = ui::MeasureBaseUnits(*m_normal);
}

void CFrameUi::DeleteFonts() {
    // A global is cleared only while it still points at this object's font, and before that font
    // is deleted, so it is not left dangling.
    if (NormalFont == m_normal.get()) NormalFont = nullptr;
    if (LargeFont == m_large.get()) LargeFont = nullptr;
    if (DynFont == m_dyn.get()) DynFont = nullptr;
    m_normal.reset();
    m_large.reset();
    m_dyn.reset();
}

bool CFrameUi::RunLicenceDialog() {
    return RunLicenceAgreement(nullptr);
}

std::optional<bool> CFrameUi::RunSetupWizard() {
    const auto& wizard = WindowMakers().setupWizard;
    // No value means that no wizard is registered, which differs from a wizard that returned
    // false.
    if (!wizard) return std::nullopt;
    return wizard(nullptr);
}

FolderChoice CFrameUi::RunFolderMissingDialog(const std::string& path) {
    const auto& dialog = WindowMakers().folderMissing;
    FolderChoice choice;
    // Without a registered dialog the caller gets the default FolderChoice.
    if (!dialog) return choice;
    std::optional<std::string> chosen = dialog(nullptr, path);
    choice.kind = chosen ? FolderChoice::Kind::Continue : FolderChoice::Kind::Exit;
    if (chosen) choice.path = std::move(*chosen);
    return choice;
}

IMainWindow* CFrameUi::CreateMainWindow() {
    // The window is not owned here: CMasterWnd deletes itself through deleteLater once it is
    // destroyed by command.
    auto* window = new CMasterWnd();
    if (!window->CreateFrame()) {
        delete window;
        return nullptr;
    }
    // The frame follows once the window and its panels are gone.
    QObject::connect(window, &QObject::destroyed, [] {
        // The frame is looked up when the window goes, not captured now, as it may be gone by
        // then.
        if (CAppFrame* frame = GetAppFrame()) frame->OnMainWindowGone();
    });
    return window;
}

void CFrameUi::CopyTextToClipboard(std::string_view text) {
    ui::CopyTextToClipboard(text);
}

void CFrameUi::Quit() {
    if (mainwnd::PowerOffRequested()) {
        // A value is the reason for a refusal. The message is shown before quit(), and the program
        // ends even if the computer stays on.
        if (std::optional<std::string> refusal = mainwnd::PowerOffNow()) {
            const std::string text =
                std::string(LangText(kTextPowerOffFailed)) + "\r\n\r\n" + *refusal;
            std::fprintf(stderr, "tulgo: %s\n", text.c_str());
            ui::Prompts().Message(nullptr, "Tulgo", text, ui::PromptIcon::Error,
                                  ui::PromptButtons::Ok);
        }
    }
    QApplication::quit();
}
