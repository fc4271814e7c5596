#include "ui/ColorMaster.h"

#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "platform/AtomicFile.h"
#include "ui/BuiltinColorSchemes.h"
#include "ui/ColorListener.h"

namespace {

uint32_t ParseHex(std::string_view digits) {
    uint64_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            break;
        }
        value = value * 16 + static_cast<uint64_t>(d);
        if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

std::string CColorMaster::StorePath() { return g_programDir.empty() ? std::string() : g_programDir + "colors.dat"; }

uint32_t CColorMaster::GetColor(std::string_view key, uint32_t def) const {
    auto it = m_index.find(key);
    return it == m_index.end() ? def : it->second->color;
}

void CColorMaster::SetColor(std::string_view key, uint32_t color, bool quiet) {
    Remove(key);
    m_entries.push_front(Entry{std::string(key), color});
    m_index.emplace(m_entries.front().key, m_entries.begin());
    if (!quiet) {
        Save();
        NotifyListeners();
    }
}

void CColorMaster::Remove(std::string_view key) {
    auto it = m_index.find(key);
    if (it == m_index.end()) return;
    List::iterator entry = it->second;
    m_index.erase(it);
    m_entries.erase(entry);
}

void CColorMaster::Clear() {
    m_index.clear();
    m_entries.clear();
}

std::vector<std::pair<std::string, uint32_t>> CColorMaster::Entries() const {
    std::vector<std::pair<std::string, uint32_t>> out;
    out.reserve(m_entries.size());
    for (const Entry& e : m_entries) out.emplace_back(e.key, e.color);
    return out;
}

bool CColorMaster::CheckSchemeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<uint64_t>(st.st_size) < kSchemeFileLimit;
    ::close(fd);
    return ok;
}

bool CColorMaster::Parse(std::string_view bytes) {
    if (bytes.size() < 5) return false;
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
    const uint32_t version = b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
    if (version != kFileVersion || bytes[4] != '\n') return false;

    size_t pos = 5;
    while (pos < bytes.size()) {
        // Line ends other than "\n" (a scheme file edited elsewhere) leave control bytes in
        // front of the next key; no key starts with one.
        while (pos < bytes.size() && static_cast<uint8_t>(bytes[pos]) < 32) ++pos;
        if (pos >= bytes.size()) break;

        const size_t keyStart = pos;
        while (pos < bytes.size() && bytes[pos] != '=' && pos - keyStart < kMaxField - 1) ++pos;
        if (pos >= bytes.size() || bytes[pos] != '=') return false;
        const std::string_view key = bytes.substr(keyStart, pos - keyStart);
        ++pos;

        const size_t valueStart = pos;
        while (pos < bytes.size() && static_cast<uint8_t>(bytes[pos]) >= 32 && pos - valueStart < kMaxField - 1) ++pos;
        if (pos >= bytes.size() || static_cast<uint8_t>(bytes[pos]) >= 32) return false;
        const std::string_view value = bytes.substr(valueStart, pos - valueStart);
        ++pos;

        SetColor(key, ParseHex(value), true);
    }
    return true;
}

void CColorMaster::Load(const std::optional<std::string>& path) {
    std::string bytes;
    bool read;
    if (path) {
        // One read with the limit, so a file that grows after the check is still refused.
        if (!CheckSchemeFile(*path)) return;
        read = platform::ReadWholeFile(*path, bytes, kSchemeFileLimit - 1);
        if (!read) return;
    } else {
        read = platform::ReadWholeFile(StorePath(), bytes, kStoreFileLimit);
    }
    if (read) Parse(bytes);

    const int scheme = services().settings ? services().settings->GetInt("ColorMaster_DefaultScheme", 1) : 1;
    ApplyDefaultScheme(scheme);
    if (path) Save();
}

std::string CColorMaster::Serialize() const {
    std::string out;
    out.reserve(5 + m_entries.size() * 40);
    const uint32_t v = kFileVersion;
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    out.push_back(static_cast<char>((v >> 24) & 0xFF));
    out.push_back('\n');
    char hex[16];
    for (const Entry& e : m_entries) {
        out += e.key;
        out.push_back('=');
        const int n = std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(e.color));
        out.append(hex, static_cast<size_t>(n));
        out.push_back('\n');
    }
    return out;
}

bool CColorMaster::Save(const std::optional<std::string>& path) const {
    const std::string target = path ? *path : StorePath();
    if (target.empty()) return false;
    const std::string image = Serialize();
    platform::AtomicFileWriter writer;
    if (!writer.Open(target)) return false;
    if (!writer.Write(image.data(), image.size())) return false;
    return writer.Commit();
}

void CColorMaster::ApplyDefaultScheme(int scheme) {
    for (const ui::SchemeColor& c : ui::BuiltinColorScheme(scheme)) {
        if (GetColor(c.key, kMissing) == kMissing) SetColor(c.key, c.color, true);
    }
}

void CColorMaster::NotifyListeners() { CColorListener::NotifyAll(); }
