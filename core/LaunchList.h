#pragma once
// The launch tools the user set up: the texts of the settings "LaunchSetting_0",
// "LaunchSetting_1", ... up to the first missing one and at most 100, read once by the main
// window's start-up and kept for the run. Six texts in a row make tool k (texts 6k to 6k + 5):
// its menu title, its extension list, the action, the command, the parameters and the working
// folder; a tool exists only when all six are there.
#include <cstddef>
#include <string>
#include <vector>

class CSettingsStore;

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

    void Load(const CSettingsStore& settings);
    // The texts as the settings would give them (at most kMaxTexts are kept).
    void SetTexts(std::vector<std::string> texts);

    size_t ToolCount() const { return m_texts.size() / kTextsPerTool; }
    // Tool k; null when it does not exist.
    const LaunchTool* Tool(size_t k) const { return k < m_tools.size() ? &m_tools[k] : nullptr; }

  private:
    std::vector<std::string> m_texts;
    std::vector<LaunchTool> m_tools;
};

// The launch list of the run.
CLaunchList& LaunchList();
