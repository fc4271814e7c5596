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

    if (CSettingsStore* settings = Settings()) {
        m_timeout->SetValue(settings->Get(CAsyncConnection::kConnectTimeout));
        SetTextOf(m_address, settings->Get(CSocketManager::kProxyAddress));
        SetTextOf(m_login, settings->Get(CSocketManager::kProxyLogin));
        SetTextOf(m_password, settings->Get(CSocketManager::kProxyPassword));
        const ProxyChoice choice =
            ProxyChoiceOf(settings->GetInt(CSocketManager::kProxyType.key, 0));
        SelectRadio(choice.radio == ProxyRadio::Socks4   ? kSocks4
                    : choice.radio == ProxyRadio::Socks5 ? kSocks5
                                                         : kDirect);
        m_pushNames->setChecked(choice.pushNames);
    }
    CPlainTextValidator::Apply(m_address, kProxyAddressBytes);
    CPlainTextValidator::Apply(m_login, kProxyLoginBytes);
    CPlainTextValidator::Apply(m_password, kProxyLoginBytes);

    connect(m_timeout, &CNumberEdit::Committed, this, [this] { Apply(); });
    for (QLineEdit* edit : {m_address, m_login, m_password}) KeepTyped(edit, [this] { Apply(); });
    for (int id : {kDirect, kSocks4, kSocks5})
        connect(Radio(id), &QRadioButton::clicked, this, [this] { Apply(); });
    connect(m_pushNames, &QCheckBox::clicked, this, [this] { Apply(); });
    // Opening the page stores the values as it shows them.
    Apply();
}

void CConnectionTcpOutPage::Apply() {
    CSettingsStore* settings = Settings();
    if (!settings) return;
    const int32_t timeout = m_timeout->WriteBack();
    settings->Set(CAsyncConnection::kConnectTimeout, timeout);
    settings->Set(CSocketManager::kProxyAddress, TextOf(m_address));
    settings->Set(CSocketManager::kProxyLogin, TextOf(m_login));
    settings->Set(CSocketManager::kProxyPassword, TextOf(m_password));

    ProxyChoice choice;
    switch (SelectedRadio(kTcpOutGroup)) {
        case kSocks4:
            choice.radio = ProxyRadio::Socks4;
            break;
        case kSocks5:
            choice.radio = ProxyRadio::Socks5;
            break;
        default:
            break;
    }
    choice.pushNames = m_pushNames->isChecked();
    settings->Set(CSocketManager::kProxyType, ProxyTypeOf(choice));
    const ProxyFields fields = ProxyFieldsFor(choice.radio);
    for (int id : {kAddressLabel, static_cast<int>(kAddress)})
        Control(id)->setEnabled(fields.address);
    for (int id : {kLoginLabel, static_cast<int>(kLogin)}) Control(id)->setEnabled(fields.login);
    for (int id : {kPasswordLabel, static_cast<int>(kPassword)})
        Control(id)->setEnabled(fields.password);
    m_pushNames->setEnabled(fields.pushNames);

    if (CSocketManager* sockets = services().socketManager) sockets->ReloadSettings();
}

void CConnectionTcpOutPage::Register() {
    RegisterSettingsPage("Connection_TCPOut",
                         [](QWidget* parent) { return new CConnectionTcpOutPage(parent); });
}
