#pragma once
// The steps of the progress page, run one after the other off the user-interface thread. Each
// writes through a temporary file in the target folder that is renamed over the old one, so a
// step that fails leaves what was there; the steps after a failed one still run where they can,
// and nothing is rolled back. The last starts the installed client, except in an install for
// every user, which puts no launcher on the superuser's desktop either.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "installer/UninstallRecord.h"
#include "installer/windows/Payloads.h"

namespace installer {

struct InstallTargets {
    std::string programFolder;
    std::string menuFolder;     // the menu entry goes in here
    std::string desktopFolder;  // the launcher; "" asks xdg-user-dir when that step runs
    std::string recordFolder;   // the uninstall record
    std::string displayName;    // the product with its version, for the record
    bool systemWide = false;    // for every user (InstallPlaces)
};

struct StepResult {
    bool ok = true;
    std::string reason;  // why it failed
};

class CInstallSteps {
  public:
    enum Step { kFolder, kFiles, kMenuEntry, kLauncher, kRecord, kLaunch };

    CInstallSteps(InstallTargets targets, std::span<const Payload> payloads);

    // The steps of this install, in the order they run.
    std::vector<Step> Steps() const;
    // The step's line on the progress page ("Copying program files").
    static const char* StepText(Step step);
    StepResult Run(Step step);

    const InstallTargets& Targets() const { return m_targets; }
    // What the steps wrote, as the uninstall record lists it; read once they have all run.
    const UninstallRecord& Record() const { return m_record; }
    // The program files this run wrote (the record also lists those kept from before).
    const std::vector<std::string>& Written() const { return m_written; }
    std::string ClientPath() const;

  private:
    StepResult CreateProgramFolder();
    StepResult CopyProgramFiles();
    StepResult CreateShortcut(const std::string& folder, unsigned mode);
    StepResult WriteRecord();
    StepResult StartClient();
    void Listed(std::vector<std::string>& list, const std::string& path);

    InstallTargets m_targets;
    std::span<const Payload> m_payloads;
    UninstallRecord m_record;
    std::vector<std::string> m_written;
};

// Creates folder and its missing parents; the reason when it cannot.
StepResult MakeFolders(const std::string& folder);
// Writes bytes to path through a temporary file beside it, given mode bits, flushed and
// renamed over the old file; with sha256 (hex) the bytes must have that digest. On failure the
// old file is untouched and the temporary file is gone.
StepResult WriteFileReplacing(const std::string& path, const void* bytes, size_t size,
                              unsigned mode, const char* sha256 = nullptr);
// The menu entry and the desktop launcher that start the client in folder.
std::optional<std::string> ShortcutText(const std::string& programFolder);
// Why Tulgo cannot be installed into folder, before anything is written: the nearest folder
// that exists on its way must be a folder this user may write into. "" when it can.
std::string UnwritableReason(const std::string& folder);

}  // namespace installer
