#pragma once
// The declaration of one named setting: its key as settings.dat carries it, its type, its
// default and, for numbers, the range of what it means. Each setting is declared once, beside
// the code that reads it, and read and written through CSettingsStore::Get / Set.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// A 32-bit number. A stored value outside [min, max] reads as `outside` when that is given (a
// code whose unknown values mean one thing), otherwise as the nearest bound.
struct IntSetting {
    // A declaration whose default lies outside its range does not compile.
    constexpr IntSetting(std::string_view key, int32_t def, int32_t min = INT32_MIN,
                         int32_t max = INT32_MAX, std::optional<int32_t> outside = std::nullopt)
        : key(key), def(def), min(min), max(max), outside(outside) {
        if (def < min || def > max || (outside && (*outside < min || *outside > max)))
            throw "a setting's default and fallback lie inside its range";
    }

    std::string_view key;
    int32_t def;
    int32_t min;
    int32_t max;
    std::optional<int32_t> outside;

    constexpr bool InRange(int32_t v) const { return v >= min && v <= max; }
    constexpr int32_t Fit(int32_t v) const {
        if (InRange(v)) return v;
        if (outside) return *outside;
        return v < min ? min : max;
    }
};

// On or off, stored as 1 or 0; any stored number other than 0 reads as on.
struct BoolSetting {
    std::string_view key;
    bool def;
};

// A text. def may be nullptr where a reader tells a missing text from an empty one.
struct StringSetting {
    std::string_view key;
    const char* def;
};

// One member of a family of settings whose key is made at run time ("FWDIM_Servers" + "XA"). It
// owns its key, so it is used where it is made and never copied.
template <class Setting>
class KeyedSetting {
  public:
    KeyedSetting(const Setting& shape, std::string key) : m_key(std::move(key)), m_setting(shape) {
        m_setting.key = m_key;
    }
    KeyedSetting(const KeyedSetting&) = delete;
    KeyedSetting& operator=(const KeyedSetting&) = delete;

    operator const Setting&() const { return m_setting; }
    std::string_view Key() const { return m_key; }

  private:
    std::string m_key;
    Setting m_setting;
};

// A family: the shape's key is a pattern with one "%s" that a member's part replaces
// ("LaunchSetting_%s" and 3 make "LaunchSetting_3").
template <class Setting>
class SettingFamily {
  public:
    constexpr explicit SettingFamily(Setting shape) : m_shape(shape) {}

    KeyedSetting<Setting> operator()(std::string_view part) const {
        const std::string_view shape(m_shape.key);
        const size_t at = shape.find("%s");
        if (at == std::string_view::npos) return KeyedSetting<Setting>(m_shape, std::string(shape));
        std::string key;
        key.reserve(shape.size() - 2 + part.size());
        key.append(shape.substr(0, at)).append(part).append(shape.substr(at + 2));
        return KeyedSetting<Setting>(m_shape, std::move(key));
    }
    KeyedSetting<Setting> operator()(int n) const { return (*this)(std::to_string(n)); }

  private:
    Setting m_shape;
};
