#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ColorSchemeSetting.h"
#include "core/Services.h"
#include "core/Setting.h"
#include "platform/AtomicFile.h"

// The one store of named colours. Keys are the window's name, "_" and the colour's role
// ("TransferWnd_Background", "SearchWnd_ColorBitrate[12]"); colours are 0x00BBGGRR values (red
// in the low byte). The store lives in colors.dat in the program folder; colour-scheme files
// (.clr) have the same format and can be imported and exported.
class CColorMaster {
  public:
    // The built-in scheme that fills missing keys.
    static constexpr IntSetting kDefaultSchemeSetting = kDefaultColorScheme;
    static constexpr uint32_t kFileVersion = 130001;
    // A scheme file of this size or larger is refused.
    static constexpr size_t kSchemeFileLimit = 12000;
    // Longest key and value field, each counting its end byte.
    static constexpr size_t kMaxField = 4096;
    // colors.dat larger than this is taken as damaged.
    static constexpr size_t kStoreFileLimit = platform::kMaxDataFileBytes;
    // What ApplyDefaultScheme takes for "not held".
    static constexpr uint32_t kMissing = 0x1FFFFF8;

    CColorMaster() = default;
    virtual ~CColorMaster() = default;
    CColorMaster(const CColorMaster&) = delete;
    CColorMaster& operator=(const CColorMaster&) = delete;

    uint32_t GetColor(std::string_view key, uint32_t def) const;
    // Replaces the key's entry and puts it first. Unless quiet, saves colors.dat and tells the
    // listeners.
    void SetColor(std::string_view key, uint32_t color, bool quiet = false);
    // No save, no notification.
    void Remove(std::string_view key);
    void Clear();

    // Merges colors.dat (no path) or a scheme file into the store, then fills the keys still
    // missing from the default scheme ("ColorMaster_DefaultScheme", default 1). A scheme file is
    // imported only when it is a regular file shorter than kSchemeFileLimit, and then becomes
    // colors.dat. Listeners are not told; callers broadcast. When colors.dat exists but could
    // not be read to its end, the next save of colors.dat first moves it to colors.dat.bad.
    void Load(const std::optional<std::string>& path = std::nullopt);
    // Writes colors.dat (no path) or the given file, atomically; false when it could not
    // (also when a damaged colors.dat could not be set aside).
    bool Save(const std::optional<std::string>& path = std::nullopt);
    // Sets every key of the built-in scheme that the store does not hold (quietly).
    void ApplyDefaultScheme(int scheme);
    // Forgets every colour, takes the built-in scheme's and writes colors.dat; no listener is
    // told.
    void StartFromScheme(int scheme);
    // A readable regular file shorter than kSchemeFileLimit bytes (read, never waited on).
    static bool CheckSchemeFile(const std::string& path);
    void NotifyListeners();

    // The file image of the store: header and entries, newest first.
    std::string Serialize() const;
    // Reads a file image; false when it ended early or broke the format (what was read stays).
    bool Parse(std::string_view bytes);

    size_t Count() const { return m_entries.size(); }
    // Keys and colours, newest first.
    std::vector<std::pair<std::string, uint32_t>> Entries() const;

    static std::string StorePath();

  private:
    struct Entry {
        std::string key;
        uint32_t color;
    };
    using List = std::list<Entry>;

    bool m_keepOldFile = false;  // the loaded colors.dat could not be read to its end
    List m_entries;              // newest first
    std::unordered_map<std::string_view, List::iterator> m_index;  // views the keys in m_entries
};
