#include "settings/windows/ConnectionPortPage.h"

#include <QRadioButton>

#include "core/PortSettings.h"
#include "core/SettingsStore.h"
#include "net/IncomingConnections.h"
#include "settings/ConnectionPages.h"
#include "ui/windows/NumberEdit.h"
#include "ui/windows/QtText.h"

namespace {
constexpr int kPortGroup = 1;
}  // namespace

const CConnectionPortPage::Kind CConnectionPortPage::kTcp = {
    kTcpPort, kProposedTcpPort, true, 6906, 6901, 6902, 6903, 6904, 6905};
const CConnectionPortPage::Kind CConnectionPortPage::kUdp = {
    kUdpPort, kProposedUdpPort, false, 8000, 8001, 0, 8002, 8003, 8004};

CConnectionPortPage::CConnectionPortPage(QWidget* parent, const Kind& kind)
    : CSettingsPage(parent), m_kind(kind) {
    AddText(1018, kind.topText, 6, 6, 194, 26);
    AddRadio(kOn, kPortGroup, ui::LangQText(kind.onText), 6, 36, 194);
    m_port = AddNumber(kPort, "port", 18, 48, 44, 12, 1, 65535);
    if (kind.afterText != 0) AddText(1048, kind.afterText, 66, 50, 134, 8);
    AddText(1019, kind.paintedText, 18, 66, 182, 68);
    AddWrappedRadio(kOff, kPortGroup, ui::LangQText(kind.offText), 6, 138, 194, 18);
    AddText(1021, kind.offNoteText, 18, 158, 182, 40);

    const int32_t stored = Settings() ? Settings()->Get(kind.key) : 0;
    if (stored == 0) {
        SelectRadio(kOff);
        m_port->SetValue(kind.proposed);
    } else {
        SelectRadio(kOn);
        m_port->SetValue(stored);
    }
    connect(m_port, &CNumberEdit::Committed, this, [this] { Apply(); });
    for (int id : {kOn, kOff})
        connect(Radio(id), &QRadioButton::clicked, this, [this] { Apply(); });
    // Opening the page writes nothing and moves no listener: only what the user does here. The
    // proposed port stays greyed until the user switches the port on.
    m_port->setEnabled(SelectedRadio(kPortGroup) == kOn);
}

void CConnectionPortPage::Apply() {
    uint16_t port = 0;
    if (SelectedRadio(kPortGroup) == kOn) {
        port = static_cast<uint16_t>(m_port->WriteBack());
    }
    m_port->setEnabled(port != 0);
    if (CSettingsStore* settings = Settings()) settings->Set(m_kind.key, port);
    if (!m_kind.listener) return;
    // A port that cannot be opened is said by the listener itself, which then listens nowhere.
    CIncomingConnections* incoming = services().incomingConnections;
    if (incoming && incoming->ListeningPort() != port) incoming->SetListenPort(port);
}

void CConnectionPortPage::Register() {
    RegisterSettingsPage("Connection_TCPIn",
                         [](QWidget* parent) { return new CConnectionPortPage(parent, kTcp); });
    RegisterSettingsPage("Connection_UDP",
                         [](QWidget* parent) { return new CConnectionPortPage(parent, kUdp); });
}
