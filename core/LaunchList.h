#pragma once
// The launch tools the user set up: the texts of the settings "LaunchSetting_0",
// "LaunchSetting_1", ... up to the first missing one and at most 100, read once by the
// program's start-up (LoadLaunchSettings) and kept for the run. Six texts in a row make tool k
// (texts 6k to 6k + 5): its menu title, its extension list, the action, the command, the
// parameters and the working folder; a tool exists only when all six are there.
#include <cstddef>
#include <string>
#include <vector>

#include "core/Setting.h"

// Texts numbered from 0; the first missing number ends them.
inline constexpr SettingFamily<StringSetting> kLaunchSetting{
    StringSetting{"LaunchSetting_%s", nullptr}};

struct LaunchTool {
    std::string title;
    std::string extensions;
    std::string action;
    std::string command;
    std::string parameters;
    std::string folder;
};

class CLaunchList {
  public:
    static constexpr size_t kMaxTexts = 100;
    static constexpr size_t kTextsPerTool = 6;

    // The texts as the settings give them (at most kMaxTexts are kept).
    void SetTexts(std::vector<std::string> texts);
    const std::vector<std::string>& Texts() const { return m_texts; }

    size_t ToolCount() const { return m_texts.size() / kTextsPerTool; }
    // Tool k; null when it does not exist.
    const LaunchTool* Tool(size_t k) const { return k < m_tools.size() ? &m_tools[k] : nullptr; }

  private:
    std::vector<std::string> m_texts;
    std::vector<LaunchTool> m_tools;
};

// Tool k of a list of texts; false when its six texts are not all there.
bool LaunchToolAt(const std::vector<std::string>& texts, size_t k, LaunchTool& tool);

// The launch list of the run.
CLaunchList& LaunchList();

// Reads the texts of "LaunchSetting_0", "LaunchSetting_1", ... into the run's launch list: up
// to the first missing key, at most kMaxTexts.
void LoadLaunchSettings();
