#pragma once
// The one incoming folder: where downloads are written. It keeps the list of the incomplete
// files found by its last scan, gives a file that has become complete its final name (never
// over another file), asks the library to rescan the folder when it is shared, answers the
// search windows and the download starter about matching incomplete files, and brings the
// downloads back after a restart. User-interface thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Setting.h"
#include "transfers/Download.h"
#include "transfers/IncompleteFileEntry.h"
#include "transfers/TransferServices.h"

// The auto-retry list: slot nn (00 to 49) holds the local path of a download that searches for
// sources on its own, and its AutoFS and AutoEQ values.
inline constexpr int kRetrySlots = 50;
inline constexpr SettingFamily<StringSetting> kAutoRetryPath{
    StringSetting{"AutoRetryDLLocalPath%s", nullptr}};
inline constexpr SettingFamily<IntSetting> kAutoRetryFindSources{
    IntSetting{"AutoRetryDLLocalPath%sAutoFS", 15}};
inline constexpr SettingFamily<IntSetting> kAutoRetryEnterQueue{
    IntSetting{"AutoRetryDLLocalPath%sAutoEQ", 10}};
// The slot's part of the keys: two digits.
std::string RetrySlotPart(int slot);

// The final name of a completed file: path unchanged when nothing has that name, else the first
// free of "(1)" to "(999)" inserted before the extension (after the whole name when the
// extension is 100 characters or longer, or missing). False, path unchanged, when all are taken.
bool MakeUniqueFileName(std::string& path);

// Names of one file from different users (for results without a content hash): the same
// extension (ASCII case ignored), and the ASCII letters of one name (at least 4 of each)
// contained in those of the other, case ignored. Names equal without their extensions (case
// ignored) match when identicalMatches is set and never otherwise.
bool SimilarFileNames(std::string_view remoteFile, std::string_view plainName,
                      bool identicalMatches);

class CIncomingFolder : public IIncomingFolder {
  public:
    static constexpr uint64_t kScanEveryMs = 60000;
    static constexpr uint64_t kRescanEveryMs = 560000;
    static constexpr size_t kMaxResumeCandidates = 2048;

    // The folder starts as the user's music folder (DefaultIncomingFolder).
    CIncomingFolder();
    ~CIncomingFolder() override;
    CIncomingFolder(const CIncomingFolder&) = delete;
    CIncomingFolder& operator=(const CIncomingFolder&) = delete;

    // IIncomingFolder
    std::string ReloadPath() override;
    void ReloadIncompleteDownloads(bool autoRetryOnly) override;
    void Tick() override;
    std::string FolderPath() const override { return m_folder; }
    bool IsDefaultFolder() const override { return m_isDefault; }
    void ScanIncompleteFiles() override;
    size_t IncompleteFileCount() const override { return m_incomplete.size(); }
    void RequestLibraryRescan() override;
    bool HasIncompleteFor(const ContentHash& hash, std::string_view fileName, uint64_t size,
                          uint64_t available) const override;
    void FindResumeCandidates(const ContentHash& hash, std::string_view remoteFile, uint64_t size,
                              std::vector<ResumeCandidate>& list) const override;
    std::string FinalPathOf(std::string_view incompletePath) const override;

    // The folder (not the default one from now on); a '/' is added unless the path is shorter
    // than 2 characters or ends in one.
    void SetFolderPath(std::string_view path);
    // The incomplete files of the last scan, most recently found first.
    const std::vector<IncompleteFileEntry>& IncompleteFiles() const { return m_incomplete; }

    struct Move {
        std::string from;
        std::string to;
    };
    // This run's completion moves, oldest first.
    const std::vector<Move>& Moves() const { return m_moves; }

  private:
    // Every valid incomplete file of the folder (prefix test on the names, regular files only).
    std::vector<IncompleteFileEntry> ListIncompleteFiles() const;
    // Gives a complete file its final name beside whatever is there; true when it moved.
    bool MoveCompleted(const IncompleteFileEntry& file);

    std::vector<IncompleteFileEntry> m_incomplete;
    std::vector<Move> m_moves;
    // The first tick scans and asks for a rescan at once, whatever the clock says.
    bool m_scanned = false;
    bool m_rescanRequested = false;
    uint64_t m_lastScan = 0;
    uint64_t m_lastRescanRequest = 0;
    std::string m_folder;
    std::string m_defaultFolder;
    bool m_isDefault = false;
};

// The user's music folder without a closing '/': what `xdg-user-dir MUSIC` names (unless it
// names the home folder itself), else $HOME/Music. Asked once per run.
std::string DefaultIncomingFolder();

// Where the file choosers of the settings and server lists start: the incoming folder (the music
// folder while there is none), ending in one '/'; empty when not even that is known.
std::string IncomingFolderForChoosers();
