/*
 * Replaces files by way of a temporary: Open creates it beside the target, Write fills it, and
 * Commit flushes it, renames it over the target and flushes the folder. A failed Write is
 * remembered until the next Open, so Commit then refuses the rename. The free functions read whole
 * files under a size cap, rename damaged ones away and delete temporaries that interrupted saves
 * left behind.
 */
#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/RegularFile.h"

namespace platform {
namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A rename is recorded in the folder, so it is sure to survive a power loss only once the folder
// itself is flushed. This is best effort: the result is not reported, since the rename has already
// happened.
void SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() {
    Abort();
}

bool AtomicFileWriter::Open(const std::string& path) {
    Abort();
    m_path = path;
    m_failed = false;
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = FolderOf(path);
    // The pattern stays in the target's folder because rename cannot cross file systems. For
    // /a/x.dat it is /a/.x.dat.XXXXXX; for /x.dat the folder part is dropped, giving
    // /.x.dat.XXXXXX rather than a doubled slash.
    std::string pattern = (folder == "/" ? std::string() : folder) + "/." + base + "." +
                          std::string(kTemporaryRandomChars, 'X');
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    m_fd = fd;
    m_tempPath = buf.data();
    return true;
}

bool AtomicFileWriter::Write(const void* data, size_t count) {
    if (m_fd < 0 || m_failed) return false;
    auto* p = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t n = ::write(m_fd, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            m_failed = true;
            return false;
        }
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFileWriter::Commit() {
    if (m_fd < 0) return false;
    bool ok = !m_failed && ::fsync(m_fd) == 0;
    // close stands first so that it runs even after a failed flush; the other order would
    // short-circuit and leak the descriptor.
    ok = (::close(m_fd) == 0) && ok;
    m_fd = -1;
    if (ok && ::rename(m_tempPath.c_str(), m_path.c_str()) == 0) {
        SyncFolder(FolderOf(m_path));
        m_tempPath.clear();
        return true;
    }
    ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
    return false;
}

void AtomicFileWriter::Abort() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
    AtomicFileWriter writer;
    return writer.Open(path) && writer.Write(bytes.data(), bytes.size()) && writer.Commit();
}

bool ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes) {
    out.clear();
    RegularFile file;
    if (!file.Open(path)) return false;
    // Takes the error as an argument because releasing the buffer may change errno before it is
    // set.
    auto fail = [&](int err) {
        out.clear();
        out.shrink_to_fit();
        errno = err;
        return false;
    };
    if (file.Size() > maxBytes) return fail(EFBIG);
    // One byte more than allowed is asked for, so a file that grew since it was opened is noticed.
    const size_t limit = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
    // The spare byte lets one read prove the end: a 100-byte file gets a 101-byte buffer, and 100
    // bytes read is short. If the file grew and fills it, the next size is 2 * 101 + 4096 = 4298,
    // or limit if that is less.
    out.resize(std::min(limit, static_cast<size_t>(file.Size()) + 1));
    size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            if (out.size() >= limit) break;
            out.resize(std::min(limit, out.size() * 2 + 4096));
        }
        ssize_t n = file.ReadAt(got, out.data() + got, out.size() - got);
        if (n < 0) return fail(errno);
        got += static_cast<size_t>(n);
        if (got < out.size()) break;  // the file ended
    }
    if (got > maxBytes) return fail(EFBIG);
    out.resize(got);
    return true;
}

bool SetAsideDamagedFile(const std::string& path) {
    const std::string kept = path + kDamagedFileSuffix;
    if (::rename(path.c_str(), kept.c_str()) == 0) {
        SyncFolder(FolderOf(path));
        return true;
    }
    return errno == ENOENT;
}

bool IsTemporaryName(std::string_view name) {
    // "." + a target name of at least one character + "." + the random part.
    if (name.size() < 1 + 1 + 1 + kTemporaryRandomChars || name[0] != '.') return false;
    // Counting from the end lets the target name hold dots itself. In the shortest match,
    // .a.Ab12Z9, size 9 puts the second dot at index 2.
    const size_t dot = name.size() - kTemporaryRandomChars - 1;
    if (name[dot] != '.' || name[1] == '.') return false;
    for (char c : name.substr(dot + 1)) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

size_t RemoveLeftoverTemporaries(const std::string& folder) {
    int dirFd = ::open(folder.empty() ? "." : folder.c_str(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0) return 0;
    // On success the stream owns dirFd, so closedir closes it; until then it also serves the calls
    // below, which keeps them on the folder that was opened.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    size_t removed = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace platform
