/*
 * Carries out the install one step at a time and collects what the uninstaller will need. The
 * caller takes the list from Steps and passes each entry to Run on the same object, because the
 * steps share m_record and m_written. Files and shortcuts enter the record as they are put in
 * place, and WriteRecord then saves it. Failures come back as a StepResult with a readable reason.
 * The free functions below do the disk work: MakeFolders and WriteFileReplacing change the disk,
 * while UnwritableReason only looks.
 */
#include "installer/windows/InstallSteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "installer/Folders.h"
#include "installer/KeyFile.h"
#include "installer/RunProgram.h"
#include "installer/RunningClient.h"
#include "installer/windows/LicenseDlg.h"

namespace installer {
namespace {

// Writes go out in pieces of this size, so that a full disk is met before the whole file is in
// memory twice.
constexpr size_t kChunk = 1024 * 1024;
// xdg-user-dir and gio answer at once; a helper that hangs does not hold up the install.
constexpr int kHelperTimeoutMs = 5000;

StepResult Failed(std::string reason) {
    return {false, std::move(reason)};
}

// Reads errno, so call it before anything else can overwrite it; callers that clean up first save
// the value and put it back.
StepResult FailedErrno(const std::string& what) {
    return Failed(what + ": " + std::strerror(errno));
}

// stat follows symbolic links, so a link to a regular file counts. A missing path, or one that
// cannot be examined, gives false.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Joins the reasons of the parts of a step that failed.
void Add(StepResult& total, const StepResult& part) {
    // The separator depends on total.ok, so the reason is extended before ok is cleared: failures
    // "a" and "b" give "a; b", with no leading separator.
    if (part.ok) return;
    total.reason += (total.ok ? "" : "; ") + part.reason;
    total.ok = false;
}

constexpr char kDamaged[] = ": the setup program is damaged (its copy differs from the build)";

// The agreement as the licence page showed it, with the names of that page's buttons.
StepResult WriteAgreement(const std::string& path, const Payload& payload) {
    // The digest belongs to the payload as built, so it is checked before Naming changes the text.
    // The changed text would no longer match, which is why WriteFileReplacing gets no digest here.
    const QByteArrayView bytes(payload.data, static_cast<qsizetype>(payload.size));
    if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() !=
        QByteArray(payload.sha256))
        return Failed(path + kDamaged);
    const QByteArray text = CLicenseDlg::Naming(QString::fromUtf8(bytes)).toUtf8();
    return WriteFileReplacing(path, text.constData(), static_cast<size_t>(text.size()),
                              payload.mode);
}

// Lets every user list and enter folder.
StepResult OpenToEveryone(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return FailedErrno(folder);
    // Leaves a folder alone when it is already open enough, so no chmod is tried without need.
    if ((st.st_mode & 0555) == 0555) return {};
    // Only adds permissions: 0700 becomes 0755. The mask 07777 keeps special bits such as the
    // sticky bit and drops the file type.
    if (::chmod(folder.c_str(), (st.st_mode & 07777) | 0555) != 0) return FailedErrno(folder);
    return {};
}

// Returns the desktop folder, or an empty string when no home folder is known either;
// CreateShortcut reports that as a failure.
std::string DesktopFolder() {
    if (std::optional<std::string> answer =
            RunProgram({"xdg-user-dir", "DESKTOP"}, kHelperTimeoutMs)) {
        // "/home/u/Desktop" with a newline loses the newline. An answer of "/" is trimmed to
        // nothing and falls through to the default below.
        while (!answer->empty() && (answer->back() == '\n' || answer->back() == '/'))
            answer->pop_back();
        // Only an absolute path on a single line is accepted; anything else the helper prints is
        // ignored.
        if (!answer->empty() && answer->front() == '/' && answer->find('\n') == std::string::npos)
            return *answer;
    }
    const std::string home = HomeFolder();
    return home.empty() ? "" : Child(home, "Desktop");
}

}  // namespace

// create_directories reports no error for a folder that already exists, so installing over an
// earlier copy succeeds. The stat confirms that a folder, or a link to one, now stands there.
StepResult MakeFolders(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return Failed(folder + ": " + error.message());
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return FailedErrno(folder);
    if (!S_ISDIR(st.st_mode)) return Failed(folder + ": " + std::strerror(ENOTDIR));
    return {};
}

// The order matters: write, set the mode, flush, close, compare the digest, and only then rename.
// Up to the rename nothing has touched the old file, so each failure only has to remove the
// temporary one.
StepResult WriteFileReplacing(const std::string& path, const void* bytes, size_t size,
                              unsigned mode, const char* sha256) {
    const size_t slash = path.rfind('/');
    // Refuses a path without a folder part or with nothing after its last slash.
    if (slash == std::string::npos || slash + 1 == path.size())
        return Failed(path + ": not a file path");
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    // "/opt/Tulgo/a" is written as "/opt/Tulgo/.a." plus six characters that mkostemp fills into
    // this string. Staying in the same folder keeps both names on one file system, which rename
    // needs.
    std::string temp = folder + "/." + path.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return FailedErrno(path);
    // The error is passed as a value because close and unlink may change errno. Use this only
    // while fd is open; the failures after the close do their own cleanup.
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        errno = error;
        return FailedErrno(path);
    };
    // The digest is of the bytes this program carries: a setup program damaged on its way
    // (a cut download) installs nothing broken.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    const char* data = static_cast<const char*>(bytes);
    for (size_t done = 0; done < size;) {
        // With 2.5 MiB the pieces are 1, 1 and 0.5 MiB. For size 0 the loop is skipped and an
        // empty file results.
        const size_t piece = std::min(kChunk, size - done);
        const ssize_t n = ::write(fd, data + done, piece);
        // A signal interrupted the call before anything was written, so the same piece is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno and would repeat forever, so it is reported as an I/O
        // error.
        if (n <= 0) return fail(n < 0 ? errno : EIO);
        // write may take fewer bytes than offered; hashing just those n keeps the digest in step
        // with done.
        if (sha256) digest.addData(QByteArrayView(data + done, n));
        done += static_cast<size_t>(n);
    }
    // mkostemp creates the file for its owner alone; fchmod sets the exact mode, which the umask
    // does not reduce. The flush comes before the rename so that a crash cannot leave the final
    // name on unwritten data.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return fail(errno);
    // Some file systems report a write error only on close. The descriptor must not be closed a
    // second time, so the cleanup is done here and not through fail.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        return FailedErrno(path);
    }
    // toHex gives lower-case digits, so the expected digest must be lower-case too.
    if (sha256 && digest.result().toHex() != QByteArray(sha256)) {
        ::unlink(temp.c_str());
        return Failed(path + kDamaged);
    }
    // Replaces the old file in one step: others see either the old content or the new, and a
    // program still running from the old file keeps it.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        return FailedErrno(path);
    }
    // Flushing the folder makes the new name itself last through a crash. The file is already in
    // place, so a failure here is not reported.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

// Gives nothing when ExecCommand cannot express the client's path. Exec is treated twice, first as
// a command line and then, like the other values, as an escaped string of the desktop entry.
std::optional<std::string> ShortcutText(const std::string& programFolder) {
    const std::optional<std::string> exec =
        ExecCommand({Child(programFolder, std::string(kClientName))});
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tulgo\n"
           "Comment=Share files and chat with other people\n"
           "Exec=" +
           EscapeValue(*exec) + "\nPath=" + EscapeValue(programFolder) +
           "\nIcon=" + EscapeValue(Child(programFolder, std::string(kIconName))) +
           "\nTerminal=false\n"
           "Categories=Network;FileTransfer;P2P;\n";
}

// Climbs from the folder towards the root until something exists and judges that. For
// "/opt/x/Tulgo" with only "/opt" present, "/opt" must be a folder the user can write into.
std::string UnwritableReason(const std::string& folder) {
    // An absolute path is what ends the loop below, since climbing then arrives at "/" at the
    // latest.
    if (folder.empty() || folder[0] != '/') return "\"" + folder + "\" is not a full folder path.";
    // Works on the text alone: "/opt/../srv/Tulgo/" becomes "/srv/Tulgo/", and the slash left at
    // the end is dropped next, so that each step up removes a real name.
    std::string probe = std::filesystem::path(folder).lexically_normal().string();
    while (probe.size() > 1 && probe.back() == '/') probe.pop_back();
    while (true) {
        struct stat st {};
        if (::stat(probe.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return probe + " is not a folder.";
            // Creating an entry in a folder takes both write and search permission.
            if (::access(probe.c_str(), W_OK | X_OK) != 0)
                return probe + " cannot be written (" + std::strerror(errno) + ").";
            return {};
        }
        // Only a missing name, or a file standing where a folder is needed, leads one level up;
        // the file is then found and reported there. Other errors, such as a denied search, end
        // the check.
        if (errno != ENOENT && errno != ENOTDIR)
            return probe + " cannot be used (" + std::strerror(errno) + ").";
        const size_t slash = probe.rfind('/');
        // "/Tulgo" has its only slash at 0 and would be cut to an empty string, so the root is
        // named outright.
        probe = slash == 0 ? "/" : probe.substr(0, slash);
    }
}

// The span does not own the payloads, so they must outlive this object. The targets are moved into
// the member first, so the body reads m_targets and not the parameter.
CInstallSteps::CInstallSteps(InstallTargets targets, std::span<const Payload> payloads)
    : m_targets(std::move(targets)), m_payloads(payloads) {
    m_record.displayName = m_targets.displayName;
    m_record.installFolder = m_targets.programFolder;
    const std::string uninstaller = Child(m_targets.programFolder, std::string(kUninstallerName));
    // Falls back to the bare path when it cannot be written as a command.
    m_record.uninstallCommand = ExecCommand({uninstaller}).value_or(uninstaller);
}

std::string CInstallSteps::ClientPath() const {
    return Child(m_targets.programFolder, std::string(kClientName));
}

// The record comes after the steps that fill its lists, since it is saved with what they hold at
// that moment.
std::vector<CInstallSteps::Step> CInstallSteps::Steps() const {
    if (m_targets.systemWide) return {kFolder, kFiles, kMenuEntry, kRecord};
    return {kFolder, kFiles, kMenuEntry, kLauncher, kRecord, kLaunch};
}

const char* CInstallSteps::StepText(Step step) {
    switch (step) {
        case kFolder:
            return "Creating program directory";
        case kFiles:
            return "Copying program files";
        case kMenuEntry:
            return "Creating menu entry";
        case kLauncher:
            return "Creating desktop launcher";
        case kRecord:
            return "Writing uninstall record";
        case kLaunch:
            return "Launching Tulgo";
    }
    // Reached only for a value outside the enum. Without a default case, compilers can warn when a
    // new step has no text.
    return "";
}

StepResult CInstallSteps::Run(Step step) {
    switch (step) {
        case kFolder:
            return CreateProgramFolder();
        case kFiles:
            return CopyProgramFiles();
        case kMenuEntry:
            return CreateShortcut(m_targets.menuFolder, 0644);
        case kLauncher:
            // The answer is stored in the targets, so Targets() afterwards names the folder that
            // was used and a second run does not ask again.
            if (m_targets.desktopFolder.empty()) m_targets.desktopFolder = DesktopFolder();
            // The execute bit also makes CreateShortcut set the trust mark, which the menu entry
            // with 0644 does not get.
            return CreateShortcut(m_targets.desktopFolder, 0755);
        case kRecord:
            return WriteRecord();
        case kLaunch:
            return StartClient();
    }
    return Failed("no such step");
}

// Keeps the order and skips a path already listed, so running a step again adds no duplicates.
void CInstallSteps::Listed(std::vector<std::string>& list, const std::string& path) {
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
}

StepResult CInstallSteps::CreateProgramFolder() {
    StepResult result = MakeFolders(m_targets.programFolder);
    // Every user starts the program from there, whatever the superuser's umask made of it.
    if (result.ok && m_targets.systemWide) result = OpenToEveryone(m_targets.programFolder);
    return result;
}

// A file that fails does not stop the others; the step fails as a whole with all the reasons
// joined.
StepResult CInstallSteps::CopyProgramFiles() {
    StepResult result;
    for (const Payload& payload : m_payloads) {
        const std::string path = Child(m_targets.programFolder, payload.name);
        const StepResult written = payload.name == kLicenseName
                                       ? WriteAgreement(path, payload)
                                       : WriteFileReplacing(path, payload.data, payload.size,
                                                            payload.mode, payload.sha256);
        // Holds only this run's successes, while the record below takes whatever regular file is
        // there. The finish page uses the difference.
        if (written.ok) m_written.push_back(path);
        Add(result, written);
        // A file kept from an earlier install is the uninstaller's to remove as well.
        if (IsRegularFile(path)) Listed(m_record.files, path);
    }
    return result;
}

StepResult CInstallSteps::CreateShortcut(const std::string& folder, unsigned mode) {
    if (folder.empty()) return Failed("no home folder is known");
    // A shortcut to a missing client would be useless, so the program files must be in place
    // first, from this run or an earlier one.
    if (!IsRegularFile(ClientPath())) return Failed(ClientPath() + " is missing");
    const std::optional<std::string> text = ShortcutText(m_targets.programFolder);
    if (!text) return Failed("the folder's name cannot stand in a desktop entry");
    StepResult result = MakeFolders(folder);
    if (result.ok && m_targets.systemWide) result = OpenToEveryone(folder);
    if (!result.ok) return result;
    const std::string path = Child(folder, "Tulgo.desktop");
    result = WriteFileReplacing(path, text->data(), text->size(), mode);
    if (!result.ok) return result;
    Listed(m_record.shortcuts, path);
    // Desktops that ask before they start a launcher take this mark as the user's consent.
    if ((mode & 0100) != 0 && HasProgram("gio"))
        RunProgram({"gio", "set", path, "metadata::trusted", "true"}, kHelperTimeoutMs);
    // The result of gio is not looked at: the launcher is in place whether or not the mark could
    // be set.
    return result;
}

StepResult CInstallSteps::StartClient() {
    const std::string client = ClientPath();
    if (!IsRegularFile(client)) return Failed(client + " is missing");
    // A start while a client runs only hands its command line over to that one.
    if (const std::vector<RunningClient> running = RunningClients(); !running.empty())
        return Failed(Describe(running.front()) +
                      ": a new start would only hand over to it. Close it, then start Tulgo "
                      "from the menu.");
    QProcess process;
    process.setProgram(QFile::decodeName(QByteArray::fromStdString(client)));
    process.setWorkingDirectory(
        QFile::decodeName(QByteArray::fromStdString(m_targets.programFolder)));
    // A detached client lives on after the setup program ends. Success means that the process was
    // started, not that it kept running.
    if (!process.startDetached())
        return Failed(client + " could not be started: " + process.errorString().toStdString());
    return {};
}

StepResult CInstallSteps::WriteRecord() {
    const std::string kept = Child(m_targets.recordFolder, kRecordName);
    const std::string copy = Child(m_targets.programFolder, kFolderRecordName);
    // Set before ToText, so that the saved text names both copies of the record. The finish page
    // shows the first entry, so the order counts.
    m_record.records = {kept, copy};
    const std::string text = m_record.ToText();
    StepResult result = MakeFolders(m_targets.recordFolder);
    if (result.ok) result = WriteFileReplacing(kept, text.data(), text.size(), 0644);
    // The copy in the program folder is attempted even when the record folder failed, so one
    // record may still exist. Either failure marks the step as failed.
    Add(result, WriteFileReplacing(copy, text.data(), text.size(), 0644));
    return result;
}

}  // namespace installer
