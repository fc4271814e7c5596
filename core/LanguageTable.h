#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Services.h"

// The numbered texts of the user interface: built-in English texts, optionally replaced slot by
// slot from language.txt in the program folder. Code reads a text by slot when it shows it.
class CLanguageTable {
  public:
    static constexpr int kSlots = 100000;
    // A language file can set slots below this; the built-in texts are not limited.
    static constexpr int kFileSlotLimit = 60000;
    // A longer language file is ignored as a whole.
    static constexpr size_t kMaxFileBytes = 65000;

    struct Entry {
        int slot;
        const char* text;
    };

    CLanguageTable();
    CLanguageTable(const CLanguageTable&) = delete;
    CLanguageTable& operator=(const CLanguageTable&) = delete;

    // Every slot empty, then the built-in texts.
    void LoadDefaults();
    // g_programDir + "language.txt".
    static std::string FilePath();
    // The built-in texts, then FilePath() over them.
    void Reload();
    // Sets slots from a language file; false when the file is not used (missing, unreadable,
    // or longer than kMaxFileBytes), in which case nothing changes.
    bool LoadFile(const std::string& path);

    // Sum of all text bytes (as 0..255) of all slots, modulo 2^32.
    uint32_t Checksum() const;
    // "" for an empty or out-of-range slot. The pointer stays valid for the table's lifetime.
    const char* Text(int slot) const;

    // The entry parser shared by the built-in texts and language files. data holds n bytes followed
    // by four NUL bytes; control bytes (below 32) become NUL in place, and each run of other bytes
    // that starts with five digits naming a slot below slotLimit yields an entry whose text is the
    // rest of that run (it points into data). Entries come in data order, so later ones win.
    static std::vector<Entry> ParseEntries(char* data, size_t n, int slotLimit);

  private:
    // Sets the entries' slots over what is there (later entries of a slot win).
    void Apply(const std::vector<Entry>& entries);
    const std::vector<Entry>& Texts() const { return m_texts.empty() ? m_builtinTexts : m_texts; }

    // The set slots in slot order, one entry each: about a thousand of the hundred thousand
    // slots are set, in runs too short for pages of pointers to pay.
    std::vector<Entry> m_builtinTexts;  // the built-in texts alone
    std::vector<Entry> m_texts;         // with a file's over them; empty while there is none
    // Texts set from files point into these; they are never freed while the table lives, so a text
    // handed out once stays readable even after another file was loaded.
    std::vector<std::unique_ptr<char[]>> m_fileBuffers;
    std::unique_ptr<char[]> m_builtinBuffer;
};

// services().language's text of a slot; "" while there is no table.
const char* LangText(int slot);
