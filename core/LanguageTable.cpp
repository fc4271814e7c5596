#include "core/LanguageTable.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/ByteReader.h"
#include "core/Globals.h"
#include "platform/AtomicFile.h"
#include "resources/Resources.h"

namespace {

const char kEmpty[] = "";
constexpr size_t kTerminators = 4;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A copy of bytes with the terminators the parser relies on.
std::unique_ptr<char[]> TerminatedCopy(std::string_view bytes) {
    auto buf = std::make_unique<char[]>(bytes.size() + kTerminators);
    if (!bytes.empty()) std::memcpy(buf.get(), bytes.data(), bytes.size());
    std::memset(buf.get() + bytes.size(), 0, kTerminators);
    return buf;
}

}  // namespace

const char* LangText(int slot) {
    return services().language ? services().language->Text(slot) : kEmpty;
}

CLanguageTable::CLanguageTable() = default;

std::vector<CLanguageTable::Entry> CLanguageTable::ParseEntries(char* data, size_t n,
                                                                int slotLimit) {
    // Control bytes end a candidate; in UTF-8 they never occur inside a multibyte sequence, so
    // this cannot split a character.
    for (size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(data[i]) < 32) data[i] = '\0';
    }
    std::vector<Entry> entries;
    ByteReader r(reinterpret_cast<const uint8_t*>(data), n);
    const auto isDigit = [](uint8_t c) { return IsDigit(static_cast<char>(c)); };
    // A candidate needs six bytes inside the data: five digits and at least one more.
    while (r.Has(6)) {
        const size_t at = r.Position();
        std::string_view digits = r.TextWhile(isDigit, 5);
        if (digits.size() == 5) {
            int slot = 0;
            for (char d : digits) slot = slot * 10 + (d - '0');
            // The digits are not part of the text; the text starts behind them.
            std::memset(data + at, 0, digits.size());
            if (slot < slotLimit) entries.push_back({slot, data + r.Position()});
        } else {
            r.Seek(at);
        }
        r.SkipWhile([](uint8_t c) { return c != 0; });
        r.SkipWhile([](uint8_t c) { return c == 0; });
    }
    return entries;
}

void CLanguageTable::Apply(const std::vector<Entry>& entries) {
    std::vector<Entry> added;
    added.reserve(entries.size());
    for (const Entry& e : entries)
        if (e.slot >= 0 && e.slot < kSlots) added.push_back(e);
    // In slot order (as files mostly come already), the last of each slot kept.
    const auto bySlot = [](const Entry& a, const Entry& b) { return a.slot < b.slot; };
    if (!std::is_sorted(added.begin(), added.end(), bySlot))
        std::stable_sort(added.begin(), added.end(), bySlot);
    std::vector<Entry> merged;
    const std::vector<Entry>& old = Texts();
    merged.reserve(old.size() + added.size());
    auto at = old.begin();
    for (size_t i = 0; i < added.size(); ++i) {
        if (i + 1 < added.size() && added[i + 1].slot == added[i].slot) continue;
        while (at != old.end() && at->slot < added[i].slot) merged.push_back(*at++);
        if (at != old.end() && at->slot == added[i].slot) ++at;
        merged.push_back(added[i]);
    }
    merged.insert(merged.end(), at, old.end());
    m_texts = std::move(merged);
}

void CLanguageTable::LoadDefaults() {
    if (!m_builtinBuffer) {
        // Parsed once; the built-in texts are neither size- nor slot-limited like a file.
        std::string_view text = resources::BuiltinLanguageText();
        m_builtinBuffer = TerminatedCopy(text);
        m_texts.clear();
        m_builtinTexts.clear();
        Apply(ParseEntries(m_builtinBuffer.get(), text.size(), kSlots));
        m_builtinTexts = std::move(m_texts);
    }
    m_texts.clear();
    m_texts.shrink_to_fit();
}

std::string CLanguageTable::FilePath() {
    return g_programDir + "language.txt";
}

void CLanguageTable::Reload() {
    LoadDefaults();
    LoadFile(FilePath());
}

bool CLanguageTable::LoadFile(const std::string& path) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes, kMaxFileBytes)) return false;
    auto buf = TerminatedCopy(bytes);
    std::vector<Entry> entries = ParseEntries(buf.get(), bytes.size(), kFileSlotLimit);
    if (entries.empty()) return true;
    Apply(entries);
    m_fileBuffers.push_back(std::move(buf));
    return true;
}

uint32_t CLanguageTable::Checksum() const {
    uint32_t sum = 0;
    for (const Entry& e : Texts()) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(e.text); *p; ++p)
            sum += *p;
    }
    return sum;
}

const char* CLanguageTable::Text(int slot) const {
    const std::vector<Entry>& texts = Texts();
    auto it = std::lower_bound(texts.begin(), texts.end(), slot,
                               [](const Entry& e, int s) { return e.slot < s; });
    return it != texts.end() && it->slot == slot ? it->text : kEmpty;
}
