#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/Services.h"
#include "core/Setting.h"

// The client's named settings, each a 32-bit integer or a text, kept in memory and saved to
// settings.dat in the program folder. Code reads and writes them through their declarations
// (Get / Set with an IntSetting, BoolSetting or StringSetting), which carry the default and the
// range; the raw GetInt / GetString serve loading and the tests that check the file. Names that
// begin with "!" are never written to the file.
//
// Any value is kept in memory, however long. The file carries names and values of up to
// kMaxName / kMaxValue bytes; a longer one lives for the run only, like a "!" name. When
// settings.dat exists but could not be read to its end, the first save after that load moves it
// to settings.dat.bad (replacing an older one) before writing, so what was in it can still be
// recovered.
class CSettingsStore {
  public:
    // The longest name and value the file carries, each without its end byte. Older files
    // never hold more than 4095.
    static constexpr size_t kMaxName = 65535;
    static constexpr size_t kMaxValue = 65535;
    static constexpr uint32_t kFileVersion = 30001;

    CSettingsStore() = default;
    // Saves when dirty.
    virtual ~CSettingsStore();
    CSettingsStore(const CSettingsStore&) = delete;
    CSettingsStore& operator=(const CSettingsStore&) = delete;

    // A text setting reads as 0.
    int32_t GetInt(std::string_view name, int32_t def) const;
    // def when missing or an integer; otherwise the store's own copy, valid until that name is
    // next set or removed.
    const char* GetString(std::string_view name, const char* def) const;

    // The stored value fitted to the setting's range; its default when missing. As with GetInt
    // and GetString, a text stored under a number's name reads as 0 (then fitted, like a stored
    // 0) and a number stored under a text's name as the text's default.
    int32_t Get(const IntSetting& setting) const;
    bool Get(const BoolSetting& setting) const;
    const char* Get(const StringSetting& setting) const;
    // False when a number is stored outside the setting's range (a missing one is in range).
    bool InRange(const IntSetting& setting) const;
    // Stores the value as given (reads fit it); false as for SetInt / SetString.
    bool Set(const IntSetting& setting, int32_t value, bool quiet = false) {
        return SetInt(setting.key, value, quiet);
    }
    bool Set(const BoolSetting& setting, bool on, bool quiet = false) {
        return SetInt(setting.key, on ? 1 : 0, quiet);
    }
    bool Set(const StringSetting& setting, std::string_view text, bool quiet = false) {
        return SetString(setting.key, text, quiet);
    }

    // Replace any setting of that name; dirty unless quiet. False (nothing changes) only for a
    // name with "=" or NUL, or a text with NUL or a line break ("\n", "\r"): the file could not
    // carry them back. Length never refuses.
    bool SetInt(std::string_view name, int32_t value, bool quiet = false);
    bool SetString(std::string_view name, std::string_view text, bool quiet = false);
    // Always makes the store dirty, even when nothing was there.
    void Remove(std::string_view name);
    void Clear();
    // Forgets the stored placements of docked panels and floating windows.
    void ResetWindowDims();

    // Adds the records of g_programDir + "settings.dat" without emptying the store first; true
    // when at least one was read. The dirty flag stays as it was.
    bool Load();
    // True when the file was written; the store is then clean. A failed save keeps the old
    // file and the store dirty. After a failed or partial load the old file first becomes
    // settings.dat.bad; when that rename fails nothing is written.
    bool Save();
    // Every entry, newest first: fn(name, text, value) with the text of a text entry, or null and
    // the value of a number.
    template <class F>
    void ForEach(F&& fn) const {
        for (const Entry& e : m_entries) fn(e.name, e.isText ? &e.text : nullptr, e.value);
    }

    // Called once a second: saves a dirty store on every eleventh call.
    void Tick();
    bool IsDirty() const { return m_dirty; }

    // Empty until the first Load or Save.
    const std::string& FilePath() const { return m_path; }

  private:
    struct Entry {
        std::string name;
        std::string text;
        int32_t value = 0;
        bool isText = false;
    };
    using List = std::list<Entry>;

    bool EnsurePath();
    const Entry* Find(std::string_view name) const;
    Entry& Fresh(std::string_view name);
    void Put(std::string_view name, std::string_view text, int32_t value, bool isText, bool quiet);
    void Erase(List::iterator it);

    std::string m_path;
    bool m_dirty = false;
    int m_tick = 0;              // 0..10
    bool m_keepOldFile = false;  // the last load found a file it could not read to its end
    List m_entries;              // newest first: the order Save writes
    // Names are unique; the keys view the names inside m_entries.
    std::unordered_map<std::string_view, List::iterator> m_index;
};

// services().settings' value of a setting, or its default while there is no store.
int32_t ReadSetting(const IntSetting& setting);
bool ReadSetting(const BoolSetting& setting);
const char* ReadSetting(const StringSetting& setting);
