/*
 * Runs a CConnectionTest behind a status line and a progress bar and passes its end on through
 * onEnded. The page keeps its own copies of both ports and hands them to the test when it is made,
 * on each change and again at each start, so the ports survive even when there is no test to hold
 * them. The test reports back through two callbacks: one redraws the status, the other forwards
 * the next wizard step. The destructor stops the test while the widgets that ShowStatus writes to
 * still exist.
 */
#include "settings/windows/ConnectionTestPage.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "core/PortSettings.h"
#include "core/SettingsStore.h"
#include "mainwnd/windows/DialogUnits.h"
#include "platform/EventLoop.h"
#include "settings/ConnectionTest.h"
#include "ui/windows/QtText.h"

namespace {

constexpr int kTextPleaseWait = 5100;
constexpr int kTextMappedPorts = 5101;
constexpr int kTextManual = 5102;

// The ports as the test reads them: a stored 0 stands for the default when the test starts.
uint16_t StoredPort(const IntSetting& key, uint16_t def) {
    if (!services().settings) return def;
    return static_cast<uint16_t>(services().settings->GetInt(key.key, def));
}

}  // namespace

CConnectionTestPage::CConnectionTestPage(QWidget* parent)
    : CWizardPage(parent, WizardPage::ConnectionTest),
      m_tcpPort(StoredPort(kTcpPort, CConnectionTest::kDefaultTcpPort)),
      m_udpPort(StoredPort(kUdpPort, CConnectionTest::kDefaultUdpPort)) {
    AddText(1018, kTextPleaseWait, 10, 10, 272, 24);
    AddText(1048, kTextMappedPorts, 10, 38, 272, 32);
    m_status = AddText(kStatusId, 0, 10, 82, 272, 10);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setProperty("controlId", kProgressId);
    mainwnd::PlaceInDialogUnits(m_progress, 10, 96, 272, 10);
    m_manual = AddButton(kManualId, kTextManual, "cancelTestManuallyConfigure", 10, 120, 130);
    NextButton()->setEnabled(false);
    SetFocusControl(m_progress);

    // Without a main loop m_test stays null, and the methods that use it test for that.
    if (platform::EventLoop* loop = platform::MainLoop()) {
        m_test = std::make_unique<CConnectionTest>(*loop);
        m_test->SetTcpPort(m_tcpPort);
        m_test->SetUdpPort(m_udpPort);
        m_test->SetOnStatus([this] { ShowStatus(); });
        m_test->SetOnEnded([this](int step) {
            // The callback brings only the step, so whether servers were lacking is read from the
            // status slot the test ended on.
            const bool noServers = m_test->StatusSlot() == CConnectionTest::kTextNoServers;
            if (onEnded) onEnded(step, noServers);
        });
    }
    ShowStatus();
}

CConnectionTestPage::~CConnectionTestPage() {
    StopTest();
}

bool CConnectionTestPage::HasServers() const {
    return m_test && !m_test->Hosts().empty();
}

uint16_t CConnectionTestPage::TcpPort() const {
    // The test's value comes first because it is the one in use.
    return m_test ? m_test->TcpPort() : m_tcpPort;
}

uint16_t CConnectionTestPage::UdpPort() const {
    return m_test ? m_test->UdpPort() : m_udpPort;
}

void CConnectionTestPage::SetTcpPort(uint16_t port) {
    m_tcpPort = port;
    if (m_test) m_test->SetTcpPort(port);
}

void CConnectionTestPage::SetUdpPort(uint16_t port) {
    m_udpPort = port;
    if (m_test) m_test->SetUdpPort(port);
}

void CConnectionTestPage::StartTest() {
    // The timer has this page as its context, so the call is dropped if the page is destroyed
    // first. On this path onEnded runs after StartTest has returned, not from within it.
    if (!m_test) {
        // As the engine does when nothing can be tested: the step after the current event.
        QTimer::singleShot(0, this, [this] {
            if (onEnded) onEnded(CConnectionTest::kStepManual, true);
        });
        return;
    }
    // Each run starts from the page's copies, whatever the last run left in the test.
    m_test->SetTcpPort(m_tcpPort);
    m_test->SetUdpPort(m_udpPort);
    m_test->StartTest();
    ShowStatus();
}

void CConnectionTestPage::StopTest() {
    if (!m_test) return;
    m_test->StopTest();
    ShowStatus();
}

void CConnectionTestPage::ShowStatus() {
    if (!m_test) {
        m_status->clear();
        m_progress->setValue(0);
        return;
    }
    m_status->setText(ui::ToQString(m_test->StatusText()));
    m_progress->setValue(m_test->Progress());
}
