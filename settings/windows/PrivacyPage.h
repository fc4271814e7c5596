#pragma once
// The "Privacy" page: whose private messages are accepted, and the sound that announces one.
#include "settings/windows/SettingsPage.h"

class QCheckBox;
class QLabel;

class CPrivacyPage final : public CSettingsPage {
    Q_OBJECT
  public:
    explicit CPrivacyPage(QWidget* parent);

    static void Register();

  private:
    void EnableSources();
    void StorePrivacy();
    // Stores the sound, shows its name and lets the user hear it.
    void ChooseSound(const std::string& value);
    void ShowSoundName();

    QCheckBox* m_sources[4];
    QLabel* m_soundName;
};
