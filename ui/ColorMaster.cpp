/*
 * Holds named colours in a list with a hash index over it and converts them to and from the colour
 * file format. Loading parses a file into the store, then fills the gaps from a built-in scheme;
 * an import is written to the store file straight after. A store file that could not be read in
 * full sets a flag, which makes the next save put that file aside first.
 */
#include "ui/ColorMaster.h"

#include <cerrno>
#include <cstdio>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "platform/AtomicFile.h"
#include "ui/BuiltinColorSchemes.h"
#include "ui/ColorListener.h"

namespace {

// Stops at the first character that is not a hex digit, so "1fg" gives 0x1F and no digits give 0.
// Larger values are capped: "100000000" gives 0xFFFFFFFF.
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

// The name is appended without a separator, so g_programDir has to end in one. An empty result
// makes Save return false.
std::string CColorMaster::StorePath() {
    return g_programDir.empty() ? std::string() : g_programDir + "colors.dat";
}

uint32_t CColorMaster::GetColor(std::string_view key, uint32_t def) const {
    auto it = m_index.find(key);
    return it == m_index.end() ? def : it->second->color;
}

void CColorMaster::SetColor(std::string_view key, uint32_t color, bool quiet) {
    Remove(key);
    m_entries.push_front(Entry{std::string(key), color});
    // The index key must view the string inside the list node, not the caller's argument. List
    // nodes do not move, so views and iterators hold until the entry is erased.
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
    // The index goes first, because its key views the string that the list erase destroys.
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
    std::string bytes;
    return platform::ReadWholeFile(path, bytes, kSchemeFileLimit - 1);
}

bool CColorMaster::Parse(std::string_view bytes) {
    ByteReader r(bytes);
    const uint32_t version = r.U32Le();
    if (r.Failed() || version != kFileVersion || r.U8() != '\n') return false;

    const auto isControl = [](uint8_t c) { return c < 32; };
    while (!r.AtEnd()) {
        // Line ends other than "\n" (a scheme file edited elsewhere) leave control bytes in
        // front of the next key; no key starts with one.
        r.SkipWhile(isControl);
        if (r.AtEnd()) break;

        const size_t eq = r.Find('=', kMaxField);
        if (eq == ByteReader::npos) return false;
        const std::string_view key = r.Text(eq);
        r.Skip(1);

        const std::string_view value =
            r.TextWhile([isControl](uint8_t c) { return !isControl(c); }, kMaxField - 1);
        // A value counts only once a control byte ends it, so an image cut from "ff00" to "ff" is
        // reported as broken instead of storing the wrong colour.
        if (!r.Has(1) || !isControl(r.U8())) return false;

        // A key that occurs twice keeps the colour of its later line.
        SetColor(key, ParseHex(value), true);
    }
    return true;
}

void CColorMaster::Load(const std::optional<std::string>& path) {
    std::string bytes;
    if (path) {
        // The size is checked by the one read, so a file that grows after a check is refused.
        if (!platform::ReadWholeFile(*path, bytes, kSchemeFileLimit - 1)) return;
        Parse(bytes);
    } else if (platform::ReadWholeFile(StorePath(), bytes, kStoreFileLimit)) {
        // The entries read before the break stay in use, while the flag protects the file itself
        // from being overwritten.
        if (!Parse(bytes)) m_keepOldFile = true;
    } else if (errno != ENOENT) {
        m_keepOldFile = true;
    }

    const int scheme = ReadSetting(kDefaultSchemeSetting);
    ApplyDefaultScheme(scheme);
    if (path) Save();
}

std::string CColorMaster::Serialize() const {
    std::string out;
    out.reserve(5 + m_entries.size() * 40);
    // The 5 bytes reserved above are the header written here: four for the version and one for the
    // line end.
    TextWriter w(out);
    w.U32Le(kFileVersion);
    w.Text("\n");
    char hex[16];
    for (const Entry& e : m_entries) {
        w.Text(e.key);
        w.Text("=");
        const int n = std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(e.color));
        w.Text(std::string_view(hex, static_cast<size_t>(n)));
        w.Text("\n");
    }
    return out;
}

bool CColorMaster::Save(const std::optional<std::string>& path) {
    const std::string target = path ? *path : StorePath();
    if (target.empty()) return false;
    if (!path && m_keepOldFile) {
        // If the old file cannot be moved away, nothing is written and the flag stays set, so a
        // later save tries again.
        if (!platform::SetAsideDamagedFile(target)) return false;
        m_keepOldFile = false;
    }
    return platform::WriteWholeFile(target, Serialize());
}

void CColorMaster::StartFromScheme(int scheme) {
    Clear();
    ApplyDefaultScheme(scheme);
    Save();
}

void CColorMaster::ApplyDefaultScheme(int scheme) {
    ui::ForEachBuiltinColor(scheme, [this](std::string_view key, uint32_t color) {
        // kMissing lies above 0xFFFFFF, so no 0x00BBGGRR colour can be mistaken for a key that is
        // not held.
        if (GetColor(key, kMissing) == kMissing) SetColor(key, color, true);
    });
}

void CColorMaster::NotifyListeners() {
    CColorListener::NotifyAll();
}
