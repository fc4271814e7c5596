#include "core/LaunchList.h"

#include "core/SettingsStore.h"

void CLaunchList::Load(const CSettingsStore& settings) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < kMaxTexts; ++i) {
        const char* text = settings.GetString("LaunchSetting_" + std::to_string(i), nullptr);
        if (!text) break;
        texts.emplace_back(text);
    }
    SetTexts(std::move(texts));
}

void CLaunchList::SetTexts(std::vector<std::string> texts) {
    if (texts.size() > kMaxTexts) texts.resize(kMaxTexts);
    m_texts = std::move(texts);
    m_tools.clear();
    for (size_t k = 0; (k + 1) * kTextsPerTool <= m_texts.size(); ++k) {
        const std::string* t = &m_texts[k * kTextsPerTool];
        m_tools.push_back({t[0], t[1], t[2], t[3], t[4], t[5]});
    }
}

CLaunchList& LaunchList() {
    static CLaunchList list;
    return list;
}
