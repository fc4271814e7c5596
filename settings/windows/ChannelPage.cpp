/*
 * Fills three check boxes from the settings when the page is made, and writes all three back on a
 * click on any of them.
 */
#include "settings/windows/ChannelPage.h"

#include <QCheckBox>

#include "chat/ChatSettings.h"
#include "core/SettingsStore.h"

CChannelPage::CChannelPage(QWidget* parent) : CSettingsPage(parent) {
    m_fetch = AddCheck(1053, 7750, "initialFetch", 8, 8, 190);
    m_filterTopic = AddCheck(1054, 7751, "filterTopic", 8, 22, 190);
    m_backscroll = AddCheck(1055, 7752, "largeBackscroll", 8, 44, 190);
    AddText(1018, 7753, 20, 58, 178, 40);
    m_fetch->setChecked(ReadSetting(kChannelListInitialFetch) != 0);
    m_filterTopic->setChecked(ReadSetting(kChannelListFilterTopic) != 0);
    m_backscroll->setChecked(ReadSetting(kChannelWndLargeBackscroll) != 0);
    // Connected to clicked, which setChecked does not emit, so filling the boxes stores nothing.
    for (QCheckBox* box : {m_fetch, m_filterTopic, m_backscroll})
        connect(box, &QCheckBox::clicked, this, [this] { StoreAll(); });
}

// Any stored value other than 0 reads as checked, so a stored 5 becomes 1 at the next click on any
// box.
void CChannelPage::StoreAll() {
    CSettingsStore* s = services().settings;
    if (!s) return;
    s->Set(kChannelListInitialFetch, m_fetch->isChecked() ? 1 : 0);
    s->Set(kChannelListFilterTopic, m_filterTopic->isChecked() ? 1 : 0);
    s->Set(kChannelWndLargeBackscroll, m_backscroll->isChecked() ? 1 : 0);
}

void CChannelPage::Register() {
    RegisterSettingsPage("Channel", [](QWidget* parent) { return new CChannelPage(parent); });
}
