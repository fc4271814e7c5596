/*
 * Builds the DNS page, fills it from the settings and stores what the user changes. Radio clicks,
 * the port and the address lead to StoreServer, which writes the choice and then has the socket
 * manager reload; the time-out has a handler of its own. ShowServer serves both opening and
 * storing, and its flag decides whether settings are written. The radio choice has no setting of
 * its own: an empty stored address means the system's lookup.
 */
#include "settings/windows/ConnectionDnsPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>

#include "core/SettingsStore.h"
#include "net/SocketManager.h"
#include "settings/ConnectionPages.h"
#include "ui/windows/NumberEdit.h"
#include "ui/windows/QtText.h"

namespace {

constexpr int kGroup = 1;
constexpr size_t kMaxAddressChars = 64;

}  // namespace

CConnectionDnsPage::CConnectionDnsPage(QWidget* parent) : CSettingsPage(parent) {
    AddText(1018, 7100, 6, 8, 104, 8);
    m_timeout = AddNumber(kTimeout, "resolveTimeout", 112, 6, 40, 12, kPageResolveTimeout.min,
                          kPageResolveTimeout.max);
    AddText(1021, 7101, 156, 8, 44, 8);
    AddGroup(1048, ui::LangQText(7102), 6, 24, 194, 136);
    AddRadio(kSystem, kGroup, ui::LangQText(7103), 14, 38, 182);
    AddText(1103, 7104, 26, 50, 170, 8);
    AddRadio(kExternal, kGroup, ui::LangQText(7105), 14, 66, 182);
    AddText(1127, 7106, 26, 80, 110, 8);
    m_address = AddEdit(kAddress, "dnsAddress", 26, 90, 110, 12);
    AddText(1091, 7107, 142, 80, 50, 8);
    m_port = AddNumber(kPort, "dnsPort", 142, 90, 50, 12, 1, 65535);
    m_refusal = AddText(kRefusal, QString(), 26, 108, 168, 48);
    m_refusal->setObjectName(QStringLiteral("dnsRefusal"));
    m_refusal->setStyleSheet(QStringLiteral("color: #b00000;"));
    AddText(1104, 7108, 6, 166, 194, 18);

    if (CSettingsStore* settings = Settings()) {
        m_timeout->SetValue(settings->GetInt(kPageResolveTimeout.key, kPageResolveTimeout.def));
        const std::string address = settings->Get(CSocketManager::kExternalDnsAddress);
        if (!address.empty()) {
            SetTextOf(m_address, address);
            m_port->SetValue(settings->Get(CSocketManager::kExternalDnsPort));
            SelectRadio(kExternal);
        } else {
            // The field shows the default port while no server is stored, so a switch to the
            // external server starts from a usable number.
            m_port->SetValue(kDefaultDnsPort);
            SelectRadio(kSystem);
        }
    }
    m_address->setMaxLength(static_cast<int>(kMaxAddressChars));

    // The handlers are connected after the fields have their values, so filling the page cannot
    // store anything through them.
    connect(m_timeout, &CNumberEdit::Committed, this, [this](int32_t timeout) {
        if (CSettingsStore* settings = Settings()) settings->Set(kPageResolveTimeout, timeout);
        Reload();
    });
    connect(m_port, &CNumberEdit::Committed, this, [this] { StoreServer(); });
    KeepTyped(m_address, [this] { StoreServer(); });
    for (int id : {kSystem, kExternal})
        connect(Radio(id), &QRadioButton::clicked, this, [this] { StoreServer(); });
    // Opening the page writes nothing: it shows what is stored, and says so when the stored
    // address is none.
    ShowServer(false);
}

void CConnectionDnsPage::StoreServer() {
    // Settings are written before the reload, so the socket manager finds the new values. The
    // reload also follows a refused address, because the port may have changed.
    ShowServer(true);
    Reload();
}

void CConnectionDnsPage::ShowServer(bool store) {
    CSettingsStore* settings = Settings();
    if (!settings) return;
    const bool external = SelectedRadio(kGroup) == kExternal;
    std::string refusal;
    if (!external) {
        if (store) {
            // Only the settings are cleared. The address and port fields keep their contents, so
            // switching back to the external server checks and stores them again.
            settings->Set(CSocketManager::kExternalDnsAddress, "");
            settings->Set(CSocketManager::kExternalDnsPort, kDefaultDnsPort);
        }
    } else {
        // The port is stored before the address is checked and so is kept even when the address is
        // refused; the stored address then stays as it was.
        if (store) settings->Set(CSocketManager::kExternalDnsPort, m_port->WriteBack());
        const DnsAddressCheck check = CheckDnsServerAddress(
            TextOf(m_address), settings->Get(CSocketManager::kExternalDnsAddress));
        if (!check.store) {
            // The typed text stays for the user to mend.
            refusal = check.message;
        } else if (store) {
            // The field takes over the text the check returned, so the page shows exactly what is
            // stored.
            SetTextOf(m_address, *check.store);
            settings->Set(CSocketManager::kExternalDnsAddress, *check.store);
        }
    }
    m_address->setEnabled(external);
    m_port->setEnabled(external);
    // With no refusal the text is empty, which also removes the message of an earlier attempt.
    m_refusal->setText(ui::ToQString(refusal));
}

void CConnectionDnsPage::Reload() {
    if (CSocketManager* sockets = services().socketManager) sockets->ReloadSettings();
}

void CConnectionDnsPage::Register() {
    RegisterSettingsPage("Connection_DNS",
                         [](QWidget* parent) { return new CConnectionDnsPage(parent); });
}
