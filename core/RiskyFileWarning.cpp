/*
 * Decides whether a file may run code and, if so, asks the user before a download or an opening
 * goes on. The Confirm functions first look for a suppression, then test the file, and only then
 * show the box. Downloads are judged by name alone, local files also by their execute bits. The
 * temporary suppression is a clock stamp in the settings, written, read and removed by the last
 * three functions.
 */
#include "core/RiskyFileWarning.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <string>

#include "core/Codepage.h"
#include "core/IncompleteName.h"
#include "core/LanguageTable.h"
#include "core/MessagePrompts.h"
#include "core/SettingsStore.h"
#include "platform/Clock.h"

namespace {

constexpr std::string_view kRiskyExtensions =
    "EXE, COM, BAT, LNK, URL, CMD, INF, REG, ISP, BAS, PCD, MST, PIF, SCR, HLP, CHM, HTA, ASP, "
    "JS, JSE, VBS, VBE, WS, WSH, ZIP, RAR, R00, GZ, TAR, DOC";
// Matched whole, so they do not make more partial extensions risky.
constexpr std::string_view kLauncherExtensions[] = {"DESKTOP", "SH", "RUN", "APPIMAGE", "JAR"};

constexpr int kTextAboutToDownload = 2301;
constexpr int kTextMayBeExecutable = 2302;
constexpr int kTextRecommended = 2303;
constexpr int kTextDownloadAnyway = 2304;
constexpr int kTextDisableHint = 2305;
constexpr int kTextAboutToOpen = 2306;
constexpr int kTextRecommendedOpen = 2307;
constexpr int kTextOpenAnyway = 2308;

bool WarningsSuppressed() {
    // Either switch is enough: the stamp that runs out by itself or the stored setting.
    return RiskyFileWarningsOffForNow() || ReadSetting(kPermSuppressVirusWarning) >= 1;
}

bool AskWarning(int aboutSlot, std::string_view name, int recommendedSlot, int anywaySlot) {
    const std::string text = std::string(LangText(aboutSlot)) + " \r\n\r\n    " +
                             std::string(name) + "\r\n\r\n" + LangText(kTextMayBeExecutable) +
                             "\r\n" + LangText(recommendedSlot) + "\r\n\r\n" +
                             LangText(anywaySlot) + "\r\n\r\n" + LangText(kTextDisableHint);
    // Anything but Yes means no. With no message box registered, AskMessage answers No for these
    // buttons, so the file is then not gone on with.
    return AskMessage("Tulgo", text, ui::PromptIcon::Warning, ui::PromptButtons::YesNo) ==
           ui::PromptAnswer::Yes;
}

// The extension of a file name as it stands.
bool IsRiskyExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    // Only the last extension counts, so "a.tar.gz" is tested as "GZ". A name ending in a dot
    // gives an empty text, which the search below finds.
    std::string ext(name.substr(dot + 1));
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::string_view launcher : kLauncherExtensions)
        if (ext == launcher) return true;
    return kRiskyExtensions.find(ext) != std::string_view::npos;
}

}  // namespace

bool IsRiskyFileType(std::string_view fileName) {
    // The extension of the file as it will be named on disk, not as the peer's text shows it.
    return IsRiskyExtension(LocalNameForRemote(fileName));
}

bool AskRiskyFileWarning(std::string_view fileName) {
    if (WarningsSuppressed()) return true;
    return AskWarning(kTextAboutToDownload,
                      WithoutHiddenFormatCharacters(CleanIncompleteName(fileName)),
                      kTextRecommended, kTextDownloadAnyway);
}

bool ConfirmRiskyFile(std::string_view fileName) {
    if (WarningsSuppressed()) return true;
    if (!IsRiskyFileType(fileName)) return true;
    return AskRiskyFileWarning(fileName);
}

bool IsRiskyLocalFile(const std::string& path) {
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so a bare name is tested whole.
    if (IsRiskyExtension(path.substr(path.rfind('/') + 1))) return true;
    struct stat st {};
    // The regular file test matters because directories normally carry execute bits as well. A
    // path that stat cannot read counts as not risky here.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool ConfirmOpenRiskyFile(const std::string& path) {
    if (WarningsSuppressed() || !IsRiskyLocalFile(path)) return true;
    return AskWarning(kTextAboutToOpen, path, kTextRecommendedOpen, kTextOpenAnyway);
}

bool RiskyFileWarningsOffForNow() {
    const char* stamp = ReadSetting(kRunSuppressVirusWarning);
    if (!stamp) return false;
    const std::string_view text(stamp);
    uint64_t since = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), since);
    // The whole text must be one decimal number; an empty stamp or trailing characters leave the
    // warnings on.
    if (error != std::errc() || end != text.data() + text.size()) return false;
    const uint64_t now = platform::NowMs();
    // The first test keeps the unsigned difference from wrapping when the stamp is ahead of the
    // clock. A stamp of 1000000 holds at 2799999 (difference 1799999) and has expired at 2800000.
    return since <= now && now - since < kRunSuppressionMs;
}

void SuppressRiskyFileWarningsForNow() {
    if (services().settings)
        services().settings->Set(kRunSuppressVirusWarning, std::to_string(platform::NowMs()));
}

void EndRiskyFileSuppressionForNow() {
    if (services().settings) services().settings->Remove(kRunSuppressVirusWarning.key);
}
