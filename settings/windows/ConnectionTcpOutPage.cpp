/*
 * Builds the page for outgoing connections: the time-out, and a direct connection or a SOCKS proxy
 * with its address, login and password. The constructor fills the fields first and connects the
 * handlers afterwards. The radios and the check box meet in StoreProxyType, which folds them into
 * one stored number, while the text fields store a setting each. Proxy changes end in Reload,
 * after the setting is written, so that the socket manager reads the new value.
 */
#include "settings/windows/ConnectionTcpOutPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "core/SettingsStore.h"
#include "net/AsyncConnection.h"
#include "net/SocketManager.h"
#include "settings/ConnectionPages.h"
#include "ui/windows/NumberEdit.h"
#include "ui/windows/PlainTextValidator.h"
#include "ui/windows/QtText.h"

namespace {

constexpr int kTcpOutGroup = 1;
// The labels need named ids because EnableFields looks them up to grey them together with their
// fields.
constexpr int kAddressLabel = 1018;
constexpr int kLoginLabel = 1048;
constexpr int kPasswordLabel = 1127;

}  // namespace

CConnectionTcpOutPage::CConnectionTcpOutPage(QWidget* parent) : CSettingsPage(parent) {
    AddText(1091, 7000, 6, 8, 124, 8);
    m_timeout = AddNumber(kTimeout, "connectTimeout", 132, 6, 36, 12, kConnectTimeoutMin,
                          kConnectTimeoutMax);
    AddText(1103, 7001, 172, 8, 30, 8);
    AddGroup(1104, ui::LangQText(7002), 6, 24, 194, 174);
    AddRadio(kDirect, kTcpOutGroup, ui::LangQText(7003), 14, 38, 182);
    AddRadio(kSocks4, kTcpOutGroup, ui::LangQText(7004), 14, 52, 182);
    AddRadio(kSocks5, kTcpOutGroup, ui::LangQText(7005), 14, 66, 182);
    AddText(kAddressLabel, 7006, 14, 84, 182, 8);
    m_address = AddEdit(kAddress, "proxyAddress", 14, 94, 182, 12);
    AddText(kLoginLabel, 7008, 14, 112, 182, 8);
    m_login = AddEdit(kLogin, "proxyLogin", 14, 122, 182, 12);
    AddText(kPasswordLabel, 7009, 14, 140, 182, 8);
    m_password = AddEdit(kPassword, "proxyPassword", 14, 150, 182, 12);
    // Typed characters never show, and the system's input helpers keep nothing of them.
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                    Qt::ImhNoPredictiveText);
    m_pushNames = AddCheck(kPushNames, 7010, nullptr, 14, 172, 182);

    // Without a settings store no radio is selected here, and EnableFields treats that as a direct
    // connection.
    if (CSettingsStore* settings = Settings()) {
        m_timeout->SetValue(settings->Get(CAsyncConnection::kConnectTimeout));
        SetTextOf(m_address, settings->Get(CSocketManager::kProxyAddress));
        SetTextOf(m_login, settings->Get(CSocketManager::kProxyLogin));
        SetTextOf(m_password, settings->Get(CSocketManager::kProxyPassword));
        // One stored number carries both the radio and the check box; ProxyChoiceOf takes it apart
        // here and ProxyTypeOf puts it together again in StoreProxyType.
        const ProxyChoice choice =
            ProxyChoiceOf(settings->GetInt(CSocketManager::kProxyType.key, 0));
        SelectRadio(choice.radio == ProxyRadio::Socks4   ? kSocks4
                    : choice.radio == ProxyRadio::Socks5 ? kSocks5
                                                         : kDirect);
        m_pushNames->setChecked(choice.pushNames);
    }
    CPlainTextValidator::Apply(m_address, kProxyAddressBytes);
    CPlainTextValidator::Apply(m_login, kProxyLoginBytes);
    // The password shares the login's limit.
    CPlainTextValidator::Apply(m_password, kProxyLoginBytes);

    // The time-out is only stored; unlike the proxy settings, it triggers no reload of the socket
    // manager.
    connect(m_timeout, &CNumberEdit::Committed, this, [this](int32_t timeout) {
        if (CSettingsStore* settings = Settings())
            settings->Set(CAsyncConnection::kConnectTimeout, timeout);
    });
    const std::pair<QLineEdit*, const StringSetting*> texts[] = {
        {m_address, &CSocketManager::kProxyAddress},
        {m_login, &CSocketManager::kProxyLogin},
        {m_password, &CSocketManager::kProxyPassword}};
    for (const auto& [edit, key] : texts) {
        // The lambda copies the two pointers, so it does not depend on the local array. The
        // settings pointed to are static members and outlive the page.
        KeepTyped(edit, [this, edit, key] {
            if (CSettingsStore* settings = Settings()) settings->Set(*key, TextOf(edit));
            Reload();
        });
    }
    for (int id : {kDirect, kSocks4, kSocks5})
        connect(Radio(id), &QRadioButton::clicked, this, [this] { StoreProxyType(); });
    connect(m_pushNames, &QCheckBox::clicked, this, [this] { StoreProxyType(); });
    // Opening the page shows what is stored and writes nothing: a stored type the radios do not
    // name shows as a direct connection until the user chooses one.
    EnableFields();
}

void CConnectionTcpOutPage::StoreProxyType() {
    ProxyChoice choice;
    switch (SelectedRadio(kTcpOutGroup)) {
        case kSocks4:
            choice.radio = ProxyRadio::Socks4;
            break;
        case kSocks5:
            choice.radio = ProxyRadio::Socks5;
            break;
        // Direct, or no selection, leaves the radio at the value ProxyChoice starts with.
        default:
            break;
    }
    // The tick is read even while the box is greyed; what becomes of it in the stored number is up
    // to ProxyTypeOf.
    choice.pushNames = m_pushNames->isChecked();
    if (CSettingsStore* settings = Settings())
        settings->Set(CSocketManager::kProxyType, ProxyTypeOf(choice));
    // The fields follow the new choice at once, without the page being opened again.
    EnableFields();
    Reload();
}

void CConnectionTcpOutPage::EnableFields() {
    const int radio = SelectedRadio(kTcpOutGroup);
    // The selection is read from the radios rather than the settings, so the fields match what the
    // page shows, even if the stored type is one the radios do not name.
    const ProxyFields fields = ProxyFieldsFor(radio == kSocks4   ? ProxyRadio::Socks4
                                              : radio == kSocks5 ? ProxyRadio::Socks5
                                                                 : ProxyRadio::Direct);
    // Only the enabled state changes. Texts and their stored settings stay, so going from SOCKS5
    // to direct and back brings the same address, login and password into use.
    for (int id : {kAddressLabel, static_cast<int>(kAddress)})
        Control(id)->setEnabled(fields.address);
    for (int id : {kLoginLabel, static_cast<int>(kLogin)}) Control(id)->setEnabled(fields.login);
    for (int id : {kPasswordLabel, static_cast<int>(kPassword)})
        Control(id)->setEnabled(fields.password);
    m_pushNames->setEnabled(fields.pushNames);
}

void CConnectionTcpOutPage::Reload() {
    // Without a socket manager the change is merely stored.
    if (CSocketManager* sockets = services().socketManager) sockets->ReloadSettings();
}

// The key must stay equal to the one the button on the "Connection" page opens.
void CConnectionTcpOutPage::Register() {
    RegisterSettingsPage("Connection_TCPOut",
                         [](QWidget* parent) { return new CConnectionTcpOutPage(parent); });
}
