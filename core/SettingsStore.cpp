/*
 * Keeps settings in a linked list with the latest written at the front, and a hash index whose
 * keys view the names inside the list entries, so both must change together. Typed reads look up
 * the raw value and fit it on the way out; writes go through Put, which replaces the entry or adds
 * one. Load decodes the file block by block and puts its records in quietly, while Save builds the
 * whole file in memory before it touches the disk. A load that stops early sets m_keepOldFile,
 * which makes the next save move the old file aside first.
 */
#include "core/SettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "core/Globals.h"
#include "core/ScrambledFile.h"
#include "platform/AtomicFile.h"

namespace {

constexpr size_t kReadChunk = 256 * 1024;
// Type byte, name and "=", value and NUL.
constexpr size_t kMaxRecord = 1 + (CSettingsStore::kMaxName + 1) + (CSettingsStore::kMaxValue + 1);
// With a buffer full of one unfinished record, Load would ask for 0 bytes, never see the end of
// the file and loop forever.
static_assert(kReadChunk > kMaxRecord, "a pending record must always fit beside a new read");

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A C decimal conversion: leading whitespace and a sign, digits up to the first non-digit, 0
// without digits. Out-of-range numbers stop at the int32 limits.
int32_t ParseDecimal(std::string_view s) {
    ByteReader r(s);
    r.SkipWhile([](uint8_t c) { return IsCSpace(static_cast<char>(c)); });
    bool negative = false;
    if (r.Peek() == '+' || r.Peek() == '-') negative = r.U8() == '-';
    int64_t v = 0;
    const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : INT32_MAX;
    for (char d : r.TextWhile([](uint8_t c) { return c >= '0' && c <= '9'; })) {
        v = v * 10 + (d - '0');
        // Clamping after each digit keeps the next multiplication far inside 64 bits:
        // "99999999999" gives 2147483647, and "-2147483648" still fits because the negative limit
        // is one higher.
        if (v > limit) v = limit;
    }
    return static_cast<int32_t>(negative ? -v : v);
}

bool IsWindowDimName(std::string_view name) {
    return name.starts_with("FWDIM_") || name.starts_with("FLTWNDDIM_");
}

// kNeedMore means the bytes so far may be the start of a good record; kBad means that further
// bytes cannot mend it.
enum class Parse { kRecord, kNeedMore, kBad };

struct Record {
    char type;
    std::string_view name;
    std::string_view value;
};

// One record from the reader; moves past it only when it is whole.
Parse ParseRecord(ByteReader& r, Record& out) {
    // Parsing runs on a copy, so on kNeedMore the caller's reader still stands at the type byte
    // and Load can carry the whole fragment over.
    ByteReader ahead = r;
    if (ahead.AtEnd()) return Parse::kNeedMore;
    char type = static_cast<char>(ahead.U8());
    if (type != 'i' && type != 's') return Parse::kBad;
    size_t eq = ahead.Find('=', CSettingsStore::kMaxName + 1);
    // Without a "=", 65536 or more remaining bytes prove the name too long; with fewer, the "="
    // may come in the next block.
    if (eq == ByteReader::npos)
        return ahead.Remaining() > CSettingsStore::kMaxName ? Parse::kBad : Parse::kNeedMore;
    std::string_view name = ahead.Text(eq);
    ahead.Skip(1);
    std::string_view value = ahead.CText(CSettingsStore::kMaxValue);
    if (ahead.Failed())
        return ahead.Remaining() > CSettingsStore::kMaxValue ? Parse::kBad : Parse::kNeedMore;
    out.type = type;
    // The name was a C string in memory: it ends at its first NUL.
    out.name = name.substr(0, name.find('\0'));
    out.value = value;
    r = ahead;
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

// A missing setting returns its default unchanged, since the declaration keeps that inside the
// range. With a range of 1 to 100 and no `outside`, a stored 250 reads as 100, and a stored text,
// taken as 0, reads as 1.
int32_t CSettingsStore::Get(const IntSetting& setting) const {
    return setting.Fit(GetInt(setting.key, setting.def));
}

bool CSettingsStore::Get(const BoolSetting& setting) const {
    return GetInt(setting.key, setting.def ? 1 : 0) != 0;
}

const char* CSettingsStore::Get(const StringSetting& setting) const {
    return GetString(setting.key, setting.def);
}

// Tests the raw number before fitting, so a caller can tell that Get would replace it.
bool CSettingsStore::InRange(const IntSetting& setting) const {
    return setting.InRange(GetInt(setting.key, setting.def));
}

int32_t ReadSetting(const IntSetting& setting) {
    return services().settings ? services().settings->Get(setting) : setting.def;
}

bool ReadSetting(const BoolSetting& setting) {
    return services().settings ? services().settings->Get(setting) : setting.def;
}

const char* ReadSetting(const StringSetting& setting) {
    return services().settings ? services().settings->Get(setting) : setting.def;
}

// Returns the entry at the front of the list, with its old contents if the name existed; the
// caller must overwrite them all.
CSettingsStore::Entry& CSettingsStore::Fresh(std::string_view name) {
    auto it = m_index.find(name);
    if (it != m_index.end()) {
        // Splicing relinks the node without moving it, so the iterator and the name view in
        // m_index stay valid.
        m_entries.splice(m_entries.begin(), m_entries, it->second);
        return m_entries.front();
    }
    m_entries.emplace_front();
    Entry& e = m_entries.front();
    e.name.assign(name);
    // The key must view the entry's own name, not the argument, whose characters may be gone after
    // the call.
    m_index.emplace(e.name, m_entries.begin());
    return e;
}

void CSettingsStore::Erase(List::iterator it) {
    // The index goes first: its key views the name that the next line destroys.
    m_index.erase(it->name);
    m_entries.erase(it);
}

namespace {
bool CarryableName(std::string_view name) {
    // The length is given because the set itself contains a NUL. In a record "=" ends the name,
    // and ParseRecord cuts a name at its first NUL.
    return name.find_first_of(std::string_view("=\0", 2)) == std::string_view::npos;
}
bool CarryableText(std::string_view text) {
    return text.find_first_of(std::string_view("\0\n\r", 3)) == std::string_view::npos;
}
// What the file holds and reads back; a longer record stays in memory.
bool FitsTheFile(std::string_view name, std::string_view text) {
    return name.size() <= CSettingsStore::kMaxName && text.size() <= CSettingsStore::kMaxValue;
}
}  // namespace

void CSettingsStore::Put(std::string_view name, std::string_view text, int32_t value, bool isText,
                         bool quiet) {
    Entry& e = Fresh(name);
    e.isText = isText;
    e.value = value;
    e.text.assign(text);
    // A quiet change does not cause a save by itself, but the next save writes it along with the
    // rest.
    if (!quiet) m_dirty = true;
}

bool CSettingsStore::SetInt(std::string_view name, int32_t value, bool quiet) {
    if (!CarryableName(name)) return false;
    Put(name, {}, value, false, quiet);
    return true;
}

bool CSettingsStore::SetString(std::string_view name, std::string_view text, bool quiet) {
    if (!CarryableName(name) || !CarryableText(text)) return false;
    Put(name, text, 0, true, quiet);
    return true;
}

void CSettingsStore::Remove(std::string_view name) {
    auto it = m_index.find(name);
    if (it != m_index.end()) Erase(it->second);
    m_dirty = true;
}

void CSettingsStore::Clear() {
    // Leaves the dirty flag alone, so clearing by itself does not lead to a save.
    m_index.clear();
    m_entries.clear();
}

void CSettingsStore::ResetWindowDims() {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Taken before Erase, which invalidates the current iterator.
        auto next = std::next(it);
        if (IsWindowDimName(it->name)) Erase(it);
        it = next;
    }
    m_dirty = true;
}

bool CSettingsStore::EnsurePath() {
    // Once set, the path stays: a later change of g_programDir has no effect, and g_appClosing no
    // longer stops a save.
    if (!m_path.empty()) return true;
    // Without a program folder there is nowhere to keep the file (never the current folder).
    if (g_appClosing || g_programDir.empty()) return false;
    m_path = g_programDir + "settings.dat";
    return true;
}

bool CSettingsStore::Load() {
    if (!EnsurePath()) return false;
    size_t records = 0;
    // Anything short of reading an existing file to its end keeps that file at the next save.
    bool whole = false;
    try {
        CScrambledFile file;
        if (!file.Open(kCheckSettings, m_path, CScrambledFile::kRead)) {
            if (errno == ENOENT) return false;  // a first run: nothing to keep
            m_keepOldFile = true;
            return false;
        }
        // Read in blocks; a record cut by a block boundary moves to the front and waits for the
        // next block.
        std::vector<char> buf(kReadChunk);
        // The first Read also checks the scrambled header; a mismatch throws and ends in the catch
        // below with no record read.
        size_t have = file.Read(buf.data(), buf.size());
        bool eof = have < buf.size();
        ByteReader r(reinterpret_cast<const uint8_t*>(buf.data()), have);
        if (r.U32Le() == kFileVersion && r.U8() == '\n' && r.Ok()) {
            for (;;) {
                Record rec;
                Parse result;
                // Put copies name and value out of the buffer, so the views may go stale
                // afterwards. A name found twice keeps its later value.
                while ((result = ParseRecord(r, rec)) == Parse::kRecord) {
                    // Loaded as they were written: an older file may hold a line break.
                    if (rec.type == 'i')
                        Put(rec.name, {}, ParseDecimal(rec.value), false, true);
                    else
                        Put(rec.name, rec.value, 0, true, true);
                    ++records;
                }
                if (result == Parse::kBad) break;
                if (eof) {
                    whole = r.AtEnd();  // otherwise the file ends inside a record
                    break;
                }
                // The unread tail moves to the front: with 100 bytes pending, up to 262044 new
                // ones follow. If the file ended exactly at the last block, this read returns 0,
                // which sets eof for one last pass.
                size_t pending = r.Remaining();
                std::memmove(buf.data(), buf.data() + r.Position(), pending);
                size_t want = buf.size() - pending;
                size_t got = file.Read(buf.data() + pending, want);
                eof = got < want;
                have = pending + got;
                r = ByteReader(reinterpret_cast<const uint8_t*>(buf.data()), have);
            }
        }
    } catch (const CFileException&) {
        // The records read so far stay.
    }
    // Also reached after an exception, a wrong version or a bad record. A later good load does not
    // clear the flag; Save does, once the old file is moved.
    if (!whole) m_keepOldFile = true;
    // True after a partial load too, so it does not tell whether the file was read to its end.
    return records > 0;
}

bool CSettingsStore::Save() {
    if (!EnsurePath()) return false;
    std::string out;
    out.reserve(64 * 1024);
    TextWriter w(out);
    w.U32Le(kFileVersion);
    w.Text("\n");
    for (const Entry& e : m_entries) {
        if (e.name.starts_with('!') || !FitsTheFile(e.name, e.text)) continue;
        w.Text(e.isText ? "s" : "i");
        w.Text(e.name);
        w.Text("=");
        if (e.isText) {
            w.CText(e.text);
        } else {
            // The longest number, "-2147483648", takes 11 characters. to_chars writes no NUL,
            // hence the explicit length.
            char num[16];
            auto res = std::to_chars(num, num + sizeof num, e.value);
            w.CText(std::string_view(num, static_cast<size_t>(res.ptr - num)));
        }
    }
    if (m_keepOldFile) {
        if (!platform::SetAsideDamagedFile(m_path)) return false;
        // Cleared before writing, so a retry after a failed write does not move the file again,
        // and later saves do not push a good file over the rescued one.
        m_keepOldFile = false;
    }
    try {
        CScrambledFile file(CScrambledFile::kWrite | CScrambledFile::kCreate, m_path,
                            kCheckSettings);
        file.Write(out);
        // Close is what puts the new file in place; without it the writer's destructor would
        // discard everything written.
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
    // The counter runs from 0 to 10, so calls 1, 12 and 23 may save, and a change made just after
    // one of them waits for the next.
    m_tick = m_tick == 10 ? 0 : m_tick + 1;
}
