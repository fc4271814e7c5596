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

constexpr int32_t kMinTimeout = 15;
constexpr int32_t kMaxTimeout = 180;
constexpr int32_t kMinConnecting = 1;
constexpr int32_t kMaxConnecting = 50;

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

    CSettingsStore* settings = services().settings;
    m_noRawIps->setChecked(ReadSetting(kOpenNapImportIPs) == 0);
    m_timeout->SetRange(kMinTimeout, kMaxTimeout);
    m_timeout->SetValue(ReadSetting(kOpenNapLoginTimeout));
    m_connecting->SetRange(kMinConnecting, kMaxConnecting);
    m_connecting->SetValue(ReadSetting(kOpenNapConnectingLimit));
    // The values shown are the values in force.
    if (settings) {
        settings->Set(kOpenNapLoginTimeout, m_timeout->Value());
        settings->Set(kOpenNapConnectingLimit, m_connecting->Value());
    }
    m_login->setText(ui::ToQString(ReadSetting(kOpenNapDefaultLogin)));
    m_password->setText(ui::ToQString(ReadSetting(kOpenNapDefaultPassword)));
    m_login->setMaxLength(static_cast<int>(kOpenNapLoginChars));
    m_password->setMaxLength(static_cast<int>(kOpenNapLoginChars));

    connect(m_timeout, &CNumberEdit::Committed, this, [this] { StoreFields(); });
    connect(m_connecting, &CNumberEdit::Committed, this, [this] { StoreFields(); });
    for (QLineEdit* edit : {m_login, m_password}) KeepTyped(edit, [this] { StoreFields(); });
    connect(m_noRawIps, &QCheckBox::clicked, this, [this](bool checked) {
        if (CSettingsStore* s = services().settings) s->Set(kOpenNapImportIPs, checked ? 0 : 1);
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        if (IOpenNapControl* openNap = services().openNap) {
            openNap->ResetLoginsToDefault();
        } else {
            ui::Prompts().Message(this, "Tulgo", LangText(kTextNoOpenNap), ui::PromptIcon::Warning,
                                  ui::PromptButtons::Ok);
        }
    });
}

void COpenNapPage::StoreFields() {
    CSettingsStore* settings = services().settings;
    if (!settings) return;
    for (CNumberEdit* edit : {m_timeout, m_connecting}) edit->WriteBack();
    settings->Set(kOpenNapLoginTimeout, m_timeout->Value());
    settings->Set(kOpenNapConnectingLimit, m_connecting->Value());
    StoreOpenNapLogins(ui::ToBytes(m_login->text()), ui::ToBytes(m_password->text()), *settings);
    m_login->setText(ui::ToQString(settings->Get(kOpenNapDefaultLogin)));
    m_password->setText(ui::ToQString(settings->Get(kOpenNapDefaultPassword)));
}

void COpenNapPage::Register() {
    RegisterSettingsPage("OpenNap", [](QWidget* parent) { return new COpenNapPage(parent); });
}
