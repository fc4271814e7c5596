#pragma once
// The "Channel" page: the channel list window's fetch on opening and topic filter, and the
// channel windows' long backscroll.
#include "settings/windows/SettingsPage.h"

class QCheckBox;

class CChannelPage final : public CSettingsPage {
    Q_OBJECT
  public:
    explicit CChannelPage(QWidget* parent);

    static void Register();

  private:
    void StoreAll();

    QCheckBox* m_fetch;
    QCheckBox* m_filterTopic;
    QCheckBox* m_backscroll;
};
