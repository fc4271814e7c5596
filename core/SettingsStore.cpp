#include "core/SettingsStore.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "core/Globals.h"
#include "core/ScrambledFile.h"

namespace {

constexpr size_t kReadChunk = 64 * 1024;
// Type byte, name and "=", value and NUL.
constexpr size_t kMaxRecord = 1 + (CSettingsStore::kMaxName + 1) + (CSettingsStore::kMaxValue + 1);
static_assert(kReadChunk > kMaxRecord, "a pending record must always fit beside a new read");

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A C decimal conversion: leading whitespace and a sign, digits up to the first non-digit, 0
// without digits. Out-of-range numbers stop at the int32 limits.
int32_t ParseDecimal(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsCSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : INT32_MAX;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > limit) v = limit;
    }
    return static_cast<int32_t>(negative ? -v : v);
}

bool IsWindowDimName(std::string_view name) {
    return name.starts_with("FWDIM_") || name.starts_with("FLTWNDDIM_");
}

enum class Parse { kRecord, kNeedMore, kBad };

struct Record {
    char type;
    std::string_view name;
    std::string_view value;
};

// One record from [p, end); advances p past it.
Parse ParseRecord(const char*& p, const char* end, Record& out) {
    if (p == end) return Parse::kNeedMore;
    char type = *p;
    if (type != 'i' && type != 's') return Parse::kBad;
    const char* name = p + 1;
    size_t avail = static_cast<size_t>(end - name);
    auto* eq = static_cast<const char*>(
        std::memchr(name, '=', std::min(avail, CSettingsStore::kMaxName + 1)));
    if (!eq) return avail > CSettingsStore::kMaxName ? Parse::kBad : Parse::kNeedMore;
    const char* value = eq + 1;
    avail = static_cast<size_t>(end - value);
    auto* nul = static_cast<const char*>(
        std::memchr(value, '\0', std::min(avail, CSettingsStore::kMaxValue + 1)));
    if (!nul) return avail > CSettingsStore::kMaxValue ? Parse::kBad : Parse::kNeedMore;
    out.type = type;
    out.name = std::string_view(name, static_cast<size_t>(eq - name));
    // The name was a C string in memory: it ends at its first NUL.
    out.name = out.name.substr(0, out.name.find('\0'));
    out.value = std::string_view(value, static_cast<size_t>(nul - value));
    p = nul + 1;
    return Parse::kRecord;
}

}  // namespace

CSettingsStore::~CSettingsStore() {
    if (m_dirty) Save();
}

const CSettingsStore::Entry* CSettingsStore::Find(std::string_view name) const {
    auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : &*it->second;
}

int32_t CSettingsStore::GetInt(std::string_view name, int32_t def) const {
    const Entry* e = Find(name);
    if (!e) return def;
    return e->isText ? 0 : e->value;
}

const char* CSettingsStore::GetString(std::string_view name, const char* def) const {
    const Entry* e = Find(name);
    return e && e->isText ? e->text.c_str() : def;
}

CSettingsStore::Entry& CSettingsStore::Fresh(std::string_view name) {
    auto it = m_index.find(name);
    if (it != m_index.end()) {
        m_entries.splice(m_entries.begin(), m_entries, it->second);
        return m_entries.front();
    }
    m_entries.emplace_front();
    Entry& e = m_entries.front();
    e.name.assign(name);
    m_index.emplace(e.name, m_entries.begin());
    return e;
}

void CSettingsStore::Erase(List::iterator it) {
    m_index.erase(it->name);
    m_entries.erase(it);
}

namespace {
bool CarryableName(std::string_view name) {
    return name.size() <= CSettingsStore::kMaxName && name.find('=') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}
}  // namespace

bool CSettingsStore::SetInt(std::string_view name, int32_t value, bool quiet) {
    if (!CarryableName(name)) return false;
    Entry& e = Fresh(name);
    e.isText = false;
    e.value = value;
    e.text.clear();
    if (!quiet) m_dirty = true;
    return true;
}

bool CSettingsStore::SetString(std::string_view name, std::string_view text, bool quiet) {
    if (!CarryableName(name) || text.size() > kMaxValue ||
        text.find('\0') != std::string_view::npos)
        return false;
    Entry& e = Fresh(name);
    e.isText = true;
    e.value = 0;
    e.text.assign(text);
    if (!quiet) m_dirty = true;
    return true;
}

void CSettingsStore::Remove(std::string_view name) {
    auto it = m_index.find(name);
    if (it != m_index.end()) Erase(it->second);
    m_dirty = true;
}

void CSettingsStore::Clear() {
    m_index.clear();
    m_entries.clear();
}

void CSettingsStore::ResetWindowDims() {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        auto next = std::next(it);
        if (IsWindowDimName(it->name)) Erase(it);
        it = next;
    }
    m_dirty = true;
}

bool CSettingsStore::EnsurePath() {
    if (!m_path.empty()) return true;
    // Without a program folder there is nowhere to keep the file (never the current folder).
    if (g_appClosing || g_programDir.empty()) return false;
    m_path = g_programDir + "settings.dat";
    return true;
}

bool CSettingsStore::Load() {
    if (!EnsurePath()) return false;
    size_t records = 0;
    try {
        CScrambledFile file;
        if (!file.Open(kCheckSettings, m_path, CScrambledFile::kRead)) return false;
        // Read in blocks; a record cut by a block boundary moves to the front and waits for the
        // next block.
        std::vector<char> buf(kReadChunk);
        size_t have = file.Read(buf.data(), buf.size());
        bool eof = have < buf.size();
        const char* p = buf.data();
        if (have < 5 ||
            (uint8_t(p[0]) | uint8_t(p[1]) << 8 | uint8_t(p[2]) << 16 |
             uint32_t(uint8_t(p[3])) << 24) != kFileVersion ||
            p[4] != '\n')
            return false;
        p += 5;
        for (;;) {
            const char* end = buf.data() + have;
            Record r;
            Parse result;
            while ((result = ParseRecord(p, end, r)) == Parse::kRecord) {
                bool ok = r.type == 'i' ? SetInt(r.name, ParseDecimal(r.value), true)
                                        : SetString(r.name, r.value, true);
                records += ok;
            }
            if (result == Parse::kBad || eof) break;
            size_t pending = static_cast<size_t>(end - p);
            std::memmove(buf.data(), p, pending);
            size_t want = buf.size() - pending;
            size_t got = file.Read(buf.data() + pending, want);
            eof = got < want;
            have = pending + got;
            p = buf.data();
        }
    } catch (const CFileException&) {
        // The records read so far stay.
    }
    return records > 0;
}

bool CSettingsStore::Save() {
    if (!EnsurePath()) return false;
    std::string out;
    out.reserve(64 * 1024);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((kFileVersion >> (8 * i)) & 0xFF);
    out += '\n';
    for (const Entry& e : m_entries) {
        if (e.name.starts_with('!')) continue;
        out += e.isText ? 's' : 'i';
        out += e.name;
        out += '=';
        if (e.isText) {
            out += e.text;
        } else {
            char num[16];
            auto res = std::to_chars(num, num + sizeof num, e.value);
            out.append(num, res.ptr);
        }
        out += '\0';
    }
    try {
        CScrambledFile file(CScrambledFile::kWrite | CScrambledFile::kCreate, m_path,
                            kCheckSettings);
        file.Write(out);
        file.Close();
    } catch (const CFileException&) {
        return false;
    }
    m_dirty = false;
    return true;
}

void CSettingsStore::Tick() {
    // Save clears the dirty flag only when the file was written, so a failed save is retried.
    if (m_tick == 0 && m_dirty) Save();
    m_tick = m_tick == 10 ? 0 : m_tick + 1;
}
