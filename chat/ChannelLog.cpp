/*
 * Turns printed channel lines into log records and appends them to a text file in the data folder.
 * A typed name is screened by CheckLogName, which builds the path that LogPath gives and looks at
 * its file part; Record makes the bytes and Append writes them. Append opens and closes the file
 * on each call, so no handle or position is kept between records.
 */
#include "chat/ChannelLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "chat/ChannelCommands.h"
#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/Util.h"

namespace channellog {

std::string TimeStampPrefix(int mode, const std::tm& t) {
    char text[16] = "";
    switch (mode) {
        case 1:
            std::snprintf(text, sizeof text, "%.2u:%.2u ", unsigned(t.tm_hour), unsigned(t.tm_min));
            break;
        case 2:
            std::snprintf(text, sizeof text, "%.2u:%.2u:%.2u ", unsigned(t.tm_hour),
                          unsigned(t.tm_min), unsigned(t.tm_sec));
            break;
        case 3:
            std::snprintf(text, sizeof text, "%.2u:%.2u ", unsigned(t.tm_min), unsigned(t.tm_sec));
            break;
        default:
            break;
    }
    return text;
}

// The characters are screened first, so the path built afterwards has one component after the
// folder. The data-file test needs the finished name: "x" is compared as "x.txt", and with the
// language file regardless of ASCII case.
LogNameFault CheckLogName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return LogNameFault::NotOneName;
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '/' || c == '\\') return LogNameFault::NotOneName;
    }
    const std::string file = FileNameFromPath(LogPath(name));
    if (chancfg::IsFileName(file) ||
        CompareAsciiNoCase(file, FileNameFromPath(CLanguageTable::FilePath())) == 0)
        return LogNameFault::DataFile;
    return LogNameFault::None;
}

std::string LogPath(std::string_view name) {
    return g_programDir + std::string(name) + ".txt";
}

std::string Record(const std::tm& t, std::string_view line) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.4u/%.2u/%.2u %.2u:%.2u:%.2u ", unsigned(t.tm_year + 1900),
                  unsigned(t.tm_mon + 1), unsigned(t.tm_mday), unsigned(t.tm_hour),
                  unsigned(t.tm_min), unsigned(t.tm_sec));
    while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
    std::string out = stamp;
    for (size_t i = 0; i < line.size(); ++i) {
        // The index is moved past the second byte too, whatever it is; a lone 0x03 at the end just
        // ends the loop. "\x03\x02<ann> \x03\x08hi" gives "<ann> hi".
        if (line[i] == '\x03') {
            ++i;
            continue;
        }
        out += static_cast<unsigned char>(line[i]) < 0x20 ? ' ' : line[i];
    }
    out += "\r\n";
    return out;
}

int Append(const std::string& path, std::string_view record) {
    // Written on the user-interface thread: a pipe or a device is refused rather than waited on.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return errno;
    struct stat st {};
    // The open descriptor is examined, not the path, so the type tested belongs to the very file
    // written below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return EINVAL;
    }
    int error = 0;
    while (!record.empty()) {
        const ssize_t n = ::write(fd, record.data(), record.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        // A short write leaves the rest for the next round; after an error, part of the record may
        // already be in the file.
        record.remove_prefix(static_cast<size_t>(n));
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

}  // namespace channellog
