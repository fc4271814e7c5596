#include "settings/windows/ConnectionPortPage.h"

#include <QRadioButton>

#include "core/PortSettings.h"
#include "core/SettingsStore.h"
#include "settings/ConnectionPages.h"
#include "settings/PortMoves.h"
#include "ui/windows/NumberEdit.h"
#include "ui/windows/QtText.h"

namespace {
constexpr int kPortGroup = 1;
}  // namespace

const CConnectionPortPage::Kind CConnectionPortPage::kTcp = {
    kTcpPort, kProposedTcpPort, true, 6906, 6901, 6902, 6903, 6904, 6905};
const CConnectionPortPage::Kind CConnectionPortPage::kUdp = {
    kUdpPort, kProposedUdpPort, false, 8005, 8001, 0, 8002, 8003, 8004};

CConnectionPortPage::CConnectionPortPage(QWidget* parent, const Kind& kind)
    : CSettingsPage(parent), m_kind(kind) {
    AddText(1018, kind.topText, 6, 6, 194, 26);
    AddRadio(kOn, kPortGroup, ui::LangQText(kind.onText), 6, 36, 194);
    m_port = AddNumber(kPort, "port", 18, 48, 44, 12, 1, 65535);
    if (kind.afterText != 0) AddText(1048, kind.afterText, 66, 50, 134, 8);
    AddText(1019, kind.paintedText, 18, 66, 182, 68);
    AddWrappedRadio(kOff, kPortGroup, ui::LangQText(kind.offText), 6, 138, 194, 18);
    AddText(1021, kind.offNoteText, 18, 158, 182, 40);

    // Opening the page writes nothing and moves no listener: only what the user does here. The
    // proposed port stays greyed until the user switches the port on.
    ShowStored(true);
    connect(m_port, &CNumberEdit::Committed, this, [this] { Apply(); });
    for (int id : {kOn, kOff})
        connect(Radio(id), &QRadioButton::clicked, this, [this] { Apply(); });
}

void CConnectionPortPage::ShowStored(bool opening) {
    const int32_t stored = Settings() ? Settings()->Get(m_kind.key) : 0;
    if (stored == 0) {
        SelectRadio(kOff);
        if (opening) m_port->SetValue(m_kind.proposed);
    } else {
        SelectRadio(kOn);
        m_port->SetValue(stored);
    }
    m_port->setEnabled(stored != 0);
}

void CConnectionPortPage::Apply() {
    // The notice of a port that cannot be opened may take the focus from the field.
    if (m_applying) return;
    m_applying = true;
    const uint16_t port =
        SelectedRadio(kPortGroup) == kOn ? static_cast<uint16_t>(m_port->WriteBack()) : 0;
    if (MoveServicePort(m_kind.listener, port)) {
        if (CSettingsStore* settings = Settings()) settings->Set(m_kind.key, port);
        m_port->setEnabled(port != 0);
    } else {
        // What is in force stays, and the page shows it again.
        ShowStored(false);
    }
    m_applying = false;
}

void CConnectionPortPage::Register() {
    RegisterSettingsPage("Connection_TCPIn",
                         [](QWidget* parent) { return new CConnectionPortPage(parent, kTcp); });
    RegisterSettingsPage("Connection_UDP",
                         [](QWidget* parent) { return new CConnectionPortPage(parent, kUdp); });
}
