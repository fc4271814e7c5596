/*
 * Shows the stored OpenNap settings and writes each one back when its own control is committed or
 * clicked. The two numbers and the check box are stored directly, while the login and password go
 * together through StoreLogins, which cleans them and shows the result. The reset button changes
 * no setting here; it asks the running OpenNap control to act, or tells the user that there is
 * none.
 */
#include "settings/windows/OpenNapPage.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "opennap/OpenNapControl.h"
#include "opennap/OpenNapNetwork.h"
#include "opennap/OpenNapServer.h"
#include "settings/NetworkPageValues.h"
#include "ui/windows/NumberEdit.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"

namespace {

constexpr int kLoginId = 1011;
constexpr int kPasswordId = 1012;
constexpr int kResetId = 1017;
constexpr int kTimeoutId = 1010;
constexpr int kConnectingId = 1013;
constexpr int kNoRawIpsId = 1053;

constexpr int kTextNoOpenNap = 7407;

}  // namespace

COpenNapPage::COpenNapPage(QWidget* parent) : CSettingsPage(parent) {
    AddText(1018, 7400, 8, 8, 190, 8);
    m_login = AddEdit(kLoginId, "login", 8, 18, 120);
    AddText(1021, 7401, 8, 36, 190, 8);
    m_password = AddEdit(kPasswordId, "password", 8, 46, 120);
    m_password->setEchoMode(QLineEdit::Password);
    QPushButton* reset = AddButton(kResetId, 7402, "resetLogins", 8, 64, 160);
    AddText(1048, 7403, 8, 90, 190, 8);
    m_timeout = AddNumber(kTimeoutId, "loginTimeout", 8, 100, 44);
    AddText(1127, 7404, 56, 102, 100, 8);
    AddText(1091, 7406, 8, 120, 190, 8);
    m_connecting = AddNumber(kConnectingId, "connectingLimit", 8, 130, 44);
    m_noRawIps = AddCheck(kNoRawIpsId, 7405, "noRawIps", 8, 152, 195);

    // The box says the opposite of the setting: a stored 0 shows as checked, and checking it
    // stores 0 in the click handler below.
    m_noRawIps->setChecked(ReadSetting(kOpenNapImportIPs) == 0);
    // The values shown are the values in force (read with the same ranges); opening the page
    // writes none of them.
    m_timeout->SetRange(kOpenNapLoginTimeout.min, kOpenNapLoginTimeout.max);
    // Set after the range, so that the field already knows the limits when it gets the value.
    m_timeout->SetValue(ReadSetting(kOpenNapLoginTimeout));
    m_connecting->SetRange(kOpenNapConnectingLimit.min, kOpenNapConnectingLimit.max);
    m_connecting->SetValue(ReadSetting(kOpenNapConnectingLimit));
    m_login->setText(ui::ToQString(ReadSetting(kOpenNapDefaultLogin)));
    m_password->setText(ui::ToQString(ReadSetting(kOpenNapDefaultPassword)));
    // Qt cuts a text that is already longer than the new maximum, so an overlong stored login is
    // shown shortened; the stored value itself is left alone here.
    m_login->setMaxLength(static_cast<int>(kOpenNapLoginChars));
    m_password->setMaxLength(static_cast<int>(kOpenNapLoginChars));

    connect(m_timeout, &CNumberEdit::Committed, this, [](int32_t seconds) {
        if (CSettingsStore* settings = services().settings)
            settings->Set(kOpenNapLoginTimeout, seconds);
    });
    connect(m_connecting, &CNumberEdit::Committed, this, [](int32_t limit) {
        if (CSettingsStore* settings = services().settings)
            settings->Set(kOpenNapConnectingLimit, limit);
    });
    // Both fields share one action, so committing either of them stores the pair as it stands.
    for (QLineEdit* edit : {m_login, m_password}) KeepTyped(edit, [this] { StoreLogins(); });
    connect(m_noRawIps, &QCheckBox::clicked, this, [this](bool checked) {
        if (CSettingsStore* s = services().settings) s->Set(kOpenNapImportIPs, checked ? 0 : 1);
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        // Looked up at the click and not when the page is made, so the answer fits the state at
        // that moment.
        if (IOpenNapControl* openNap = services().openNap) {
            openNap->ResetLoginsToDefault();
        } else {
            ui::Prompts().Message(this, "Tulgo", LangText(kTextNoOpenNap), ui::PromptIcon::Warning,
                                  ui::PromptButtons::Ok);
        }
    });
}

void COpenNapPage::StoreLogins() {
    CSettingsStore* settings = services().settings;
    // With no settings store the fields keep what was typed.
    if (!settings) return;
    StoreOpenNapLogins(ui::ToBytes(m_login->text()), ui::ToBytes(m_password->text()), *settings);
    // Read back from the store instead of reusing the typed text, so that whatever the cleaning
    // changed becomes visible at once.
    m_login->setText(ui::ToQString(settings->Get(kOpenNapDefaultLogin)));
    m_password->setText(ui::ToQString(settings->Get(kOpenNapDefaultPassword)));
}

void COpenNapPage::Register() {
    RegisterSettingsPage("OpenNap", [](QWidget* parent) { return new COpenNapPage(parent); });
}
