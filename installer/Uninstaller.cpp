#include "installer/Uninstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "installer/Folders.h"
#include "installer/KeyFile.h"
#include "installer/UninstallRecord.h"

namespace installer {
namespace {

// Records and desktop entries are small; anything larger is not one of ours.
constexpr size_t kMaxKeyFileBytes = 1024 * 1024;

// A small regular file's bytes; none when it is missing, not regular or too large. A symbolic
// link is not followed and a FIFO does not stall the read.
std::optional<std::string> ReadKeyFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<size_t>(st.st_size) <= kMaxKeyFileBytes) {
        text.emplace();
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            text->append(buffer, static_cast<size_t>(n));
            if (text->size() > kMaxKeyFileBytes) break;
        }
        if (n < 0 || text->size() > kMaxKeyFileBytes) text.reset();
    }
    ::close(fd);
    return text;
}

// The program a desktop entry starts; "" when it has none.
std::string ProgramOfEntry(const std::string& path) {
    const std::optional<std::string> text = ReadKeyFile(path);
    if (!text) return {};
    const std::optional<std::string> exec = FindKey(*text, "Desktop Entry", "Exec");
    if (!exec) return {};
    const auto argv = SplitExecCommand(UnescapeValue(*exec));
    return argv && !argv->empty() ? argv->front() : std::string();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

class CRemoval {
  public:
    explicit CRemoval(UninstallReport& report) : m_report(report) {}

    // Removes a file (never a folder); a file already gone is fine.
    void File(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) Failed(path, std::strerror(errno));
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            Failed(path, "it is a folder");
            return;
        }
        if (::unlink(path.c_str()) != 0) {
            Failed(path, std::strerror(errno));
            return;
        }
        m_report.lines.push_back("removed " + path);
    }

    // Removes a desktop entry only while it starts a program inside folder: an entry that was
    // rewritten since (another install elsewhere) is someone else's now.
    void Entry(const std::string& path, const std::string& folder, bool listed) {
        if (!Exists(path)) return;
        if (!IsInside(ProgramOfEntry(path), folder)) {
            if (listed)
                m_report.lines.push_back("kept " + path + ": it starts no program in " + folder);
            return;
        }
        File(path);
    }

    void Kept(const std::string& line) { m_report.lines.push_back("kept " + line); }

  private:
    void Failed(const std::string& path, const std::string& reason) {
        m_report.lines.push_back("could not remove " + path + ": " + reason);
        m_report.complete = false;
    }

    UninstallReport& m_report;
};

}  // namespace

std::vector<std::string> RecordPlaces(const std::string& programFolder) {
    std::vector<std::string> places;
    if (!programFolder.empty()) places.push_back(Child(programFolder, kFolderRecordName));
    const std::string records = RecordFolder();
    if (!records.empty()) places.push_back(Child(records, kRecordName));
    return places;
}

UninstallReport Uninstall(const std::vector<std::string>& places,
                          const CloseRunning& closeRunning) {
    UninstallReport report;
    // The first intact record; else the first damaged one that names its folder.
    std::optional<UninstallRecord> record;
    std::string recordPath;
    std::vector<std::pair<std::string, UninstallRecord>> damaged;
    for (const std::string& place : places) {
        const std::optional<std::string> text = ReadKeyFile(place);
        if (!text) continue;
        std::optional<UninstallRecord> read = UninstallRecord::FromText(*text);
        if (!read) {
            read.emplace();
            read->damage.push_back("it holds no [Uninstall] group");
        }
        if (!read->Damaged()) {
            record = std::move(read);
            recordPath = place;
            break;
        }
        damaged.emplace_back(place, std::move(*read));
    }
    for (const auto& [place, read] : damaged) {
        if (record && record->installFolder == read.installFolder) continue;
        report.lines.push_back("The uninstall record " + place + " is damaged:");
        for (const std::string& why : read.damage) report.lines.push_back("  " + why);
    }
    if (!record) {
        for (auto& [place, read] : damaged) {
            if (read.installFolder.empty() || read.installFolder[0] != '/') continue;
            record = std::move(read);
            recordPath = place;
            break;
        }
    }
    if (!record && !damaged.empty()) {
        report.found = true;
        report.lines.push_back(
            "Nothing was removed: no uninstall record names the folder Tulgo "
            "was installed in.");
        return report;
    }
    if (!record) {
        std::string where;
        for (const std::string& place : places) where += (where.empty() ? "" : " or ") + place;
        report.lines.push_back(
            "Nothing to remove: Tulgo is not installed (no uninstall record at " + where + ").");
        return report;
    }
    report.found = true;
    const std::string folder = record->installFolder;
    // A client left running would keep its deleted program, and its files would be pulled from
    // under it.
    if (const std::vector<RunningClient> running = RunningClientsOf(folder);
        !running.empty() && !(closeRunning && closeRunning(running))) {
        // A closeRunning that was asked has named them already.
        if (!closeRunning)
            for (const RunningClient& client : running)
                report.lines.push_back(Describe(client) + ".");
        report.lines.push_back("Nothing was removed: close Tulgo, then run the uninstaller again.");
        return report;
    }
    report.complete = !record->Damaged();
    // A damaged record may list anything: only what lies in the install folder goes.
    const bool trusted = !record->Damaged();
    if (!trusted)
        report.lines.push_back("Only files inside " + folder +
                               " are removed; everything else the record lists is kept.");
    CRemoval removal(report);
    for (const std::string& file : record->files) removal.File(file);
    for (const std::string& shortcut : record->shortcuts) {
        if (trusted) {
            removal.Entry(shortcut, folder, true);
        } else if (Exists(shortcut)) {
            removal.Kept(shortcut + ": the uninstall record is damaged");
        }
    }
    if (const std::string autostart = AutostartEntry(); !autostart.empty() && trusted)
        removal.Entry(autostart, folder, false);

    // The record goes last, so an uninstall that stopped half-way can run again; a copy that now
    // describes another install folder stays.
    std::vector<std::string> records = record->records;
    records.push_back(recordPath);
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string& path = records[i];
        bool seen = false;
        for (size_t j = 0; j < i; ++j) seen = seen || records[j] == path;
        if (seen || !Exists(path)) continue;
        if (!trusted && !IsInside(path, folder)) {
            removal.Kept(path + ": the uninstall record is damaged");
            continue;
        }
        const std::optional<std::string> text = ReadKeyFile(path);
        const std::optional<UninstallRecord> other =
            text ? UninstallRecord::FromText(*text) : std::nullopt;
        // A copy in the install folder is this install's, whatever became of it.
        if (path != recordPath && !IsInside(path, folder) &&
            (!other || other->installFolder != folder)) {
            removal.Kept(path + ": it is the record of another install");
            continue;
        }
        removal.File(path);
    }

    if (::rmdir(folder.c_str()) == 0) {
        report.lines.push_back("removed " + folder);
    } else if (errno == ENOTEMPTY || errno == EEXIST) {
        removal.Kept(folder + ": it still holds other files");
    } else if (errno != ENOENT) {
        report.lines.push_back("could not remove " + folder + ": " + std::strerror(errno));
        report.complete = false;
    }
    // The record folder goes with its last record.
    if (const std::string recordFolder = RecordFolder(); !recordFolder.empty() && trusted)
        ::rmdir(recordFolder.c_str());
    report.lines.push_back(report.complete ? "Tulgo has been removed from " + folder + "."
                                           : "Tulgo was removed from " + folder +
                                                 " in part: see the lines above.");
    return report;
}

}  // namespace installer
