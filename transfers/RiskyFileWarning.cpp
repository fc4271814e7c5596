/*
 * Decides whether a file name calls for a warning before its download, and asks the user when it
 * does. ConfirmRiskyFile looks at the suppression first, then at the extension, and prompts last;
 * AskRiskyFileWarning leaves out the extension test. Suppression comes from a permanent setting or
 * from a tick stamp, both read from the settings at each question.
 */
#include "transfers/RiskyFileWarning.h"

#include <cctype>
#include <string>

#include "core/Codepage.h"
#include "core/IncompleteName.h"
#include "core/LanguageTable.h"
#include "core/MessagePrompts.h"
#include "core/SettingsStore.h"
#include "platform/Clock.h"
#include "transfers/IncomingName.h"

namespace {

constexpr std::string_view kRiskyExtensions =
    "EXE, COM, BAT, LNK, URL, CMD, INF, REG, ISP, BAS, PCD, MST, PIF, SCR, HLP, CHM, HTA, ASP, "
    "JS, JSE, VBS, VBE, WS, WSH, ZIP, RAR, R00, GZ, TAR, DOC";

constexpr int kTextAboutToDownload = 2301;
constexpr int kTextMayBeExecutable = 2302;
constexpr int kTextRecommended = 2303;
constexpr int kTextDownloadAnyway = 2304;
constexpr int kTextDisableHint = 2305;

uint32_t TickNow() {
    return static_cast<uint32_t>(platform::NowMs());
}

bool WarningsSuppressed() {
    return RiskyFileWarningsOffForNow() || ReadSetting(kPermSuppressVirusWarning) >= 1;
}

}  // namespace

bool IsRiskyFileType(std::string_view fileName) {
    // The extension of the file as it will be named on disk, not as the peer's text shows it.
    const std::string local = LocalNameForRemote(fileName);
    // Only the last dot counts: a local name song.mp3.exe is judged as EXE.
    const size_t dot = local.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = local.substr(dot + 1);
    // toupper is undefined for negative values, which bytes from 0x80 up become where char is
    // signed; hence the cast to unsigned char.
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return kRiskyExtensions.find(ext) != std::string_view::npos;
}

bool AskRiskyFileWarning(std::string_view fileName) {
    if (WarningsSuppressed()) return true;
    const std::string text =
        std::string(LangText(kTextAboutToDownload)) + " \r\n\r\n    " +
        WithoutHiddenFormatCharacters(CleanIncompleteName(fileName)) + "\r\n\r\n" +
        LangText(kTextMayBeExecutable) + "\r\n" + LangText(kTextRecommended) + "\r\n\r\n" +
        LangText(kTextDownloadAnyway) + "\r\n\r\n" + LangText(kTextDisableHint);
    return AskMessage("Tulgo", text, ui::PromptIcon::Warning, ui::PromptButtons::YesNo) ==
           ui::PromptAnswer::Yes;
}

bool ConfirmRiskyFile(std::string_view fileName) {
    if (WarningsSuppressed()) return true;
    if (!IsRiskyFileType(fileName)) return true;
    return AskRiskyFileWarning(fileName);
}

bool RiskyFileWarningsOffForNow() {
    // A stamp of 0 has to be ruled out first: taken for a real tick, it would silence the warnings
    // during the first half hour of the clock.
    const int32_t since = ReadSetting(kRunSuppressVirusWarning);
    return since > 0 && TickNow() - static_cast<uint32_t>(since) < kRunSuppressionMs;
}

void EndRiskyFileSuppressionForNow() {
    if (services().settings) services().settings->Remove(kRunSuppressVirusWarning.key);
}

void SuppressRiskyFileWarningsForNow() {
    // 0 means "not turned off": a tick that reads as 0 or below takes the next positive value.
    int32_t stamp = static_cast<int32_t>(TickNow() & 0x7FFFFFFF);
    if (stamp == 0) stamp = 1;
    if (services().settings) services().settings->Set(kRunSuppressVirusWarning, stamp);
}
