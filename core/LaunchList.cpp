/*
 * Reads numbered settings up to the first gap and groups them into tools of kTextsPerTool texts.
 */
#include "core/LaunchList.h"

#include "core/SettingsStore.h"

bool LaunchToolAt(const std::vector<std::string>& texts, size_t k, LaunchTool& tool) {
    constexpr size_t n = CLaunchList::kTextsPerTool;
    // Rounding down drops an incomplete last group.
    if (k >= texts.size() / n) return false;
    const std::string* t = &texts[k * n];
    tool = {t[0], t[1], t[2], t[3], t[4], t[5]};
    return true;
}

void CLaunchList::SetTexts(std::vector<std::string> texts) {
    if (texts.size() > kMaxTexts) texts.resize(kMaxTexts);
    m_texts = std::move(texts);
    m_tools.clear();
    // The tool count doubles as the next index, so each push advances the loop.
    for (LaunchTool tool; LaunchToolAt(m_texts, m_tools.size(), tool);) m_tools.push_back(tool);
}

CLaunchList& LaunchList() {
    static CLaunchList list;
    return list;
}

void LoadLaunchSettings() {
    std::vector<std::string> texts;
    for (size_t n = 0; services().settings && n < CLaunchList::kMaxTexts; ++n) {
        const char* text = services().settings->Get(kLaunchSetting(static_cast<int>(n)));
        if (!text) break;
        texts.emplace_back(text);
    }
    // Without a settings store this passes no texts, which empties the list.
    LaunchList().SetTexts(std::move(texts));
}
