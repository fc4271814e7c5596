/*
 * Lays out three tabs, fills them from the settings and the peer engine, and stores each change as
 * it is made. The primary tab's lists translate between item numbers and stored values, and their
 * changes are passed on to the engine and the bandwidth throttle after being stored. The two host
 * fields share one commit path, CommitLines, which either stores the lines and shows them as
 * stored or puts the problem in the label below. m_peer may be null throughout; the page then
 * works from the stored settings alone.
 */
#include "settings/windows/PeerNetPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/MasterRules.h"
#include "mainwnd/windows/DialogUnits.h"
#include "net/Throttle.h"
#include "peernet/HostCache.h"
#include "peernet/PeerNetControl.h"
#include "peernet/PeerNetEngine.h"
#include "peernet/PeerSearchEngine.h"
#include "platform/ThreadPriority.h"
#include "settings/CacheHostLines.h"
#include "settings/ConnectionTest.h"
#include "settings/NetworkPageValues.h"
#include "settings/SettingsRadios.h"
#include "settings/TestHostLines.h"
#include "settings/TransferPages.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"

namespace {

constexpr int kAutoConnectId = 1053;
constexpr int kSlowCpuId = 1054;
constexpr int kPeerNetResetId = 1017;
constexpr int kBandwidthId = 1030;
constexpr int kPeerNetPriorityId = 1014;
constexpr int kDutyCycleId = 1029;
constexpr int kCacheHostsId = 1010;
constexpr int kCacheHostProblemId = 1011;
constexpr int kTestHostsId = 1012;
constexpr int kTestHostProblemId = 1013;
constexpr int kTestHostsLabelId = 1015;
constexpr int kRegionGroup = 1;

constexpr int kTextNetworkTab = 8127;
constexpr int kTextPrimaryTab = 8128;
constexpr int kTextCannotRaise = 8129;
constexpr int kTextTestHosts = 8137;
constexpr int kTextTestServersTab = 8138;

// The regions' radios and texts, in value order.
constexpr int kRegionTexts[] = {8102, 8103, 8104, 8105, 8106, 8107};

// The item's position is what BandwidthOfItem and BandwidthItem work with, so the order here must
// match theirs. Each IN figure is one and a half times its OUT figure: 7 gives 10.5, and 15 gives
// 22.5.
QStringList BandwidthTexts() {
    return {QStringLiteral("7 KB/s OUT  10.5 KB/s IN"),  QStringLiteral("8 KB/s OUT  12 KB/s IN"),
            QStringLiteral("9 KB/s OUT  13.5 KB/s IN"),  QStringLiteral("10 KB/s OUT  15 KB/s IN"),
            QStringLiteral("11 KB/s OUT  16.5 KB/s IN"), QStringLiteral("12 KB/s OUT  18 KB/s IN"),
            QStringLiteral("13 KB/s OUT  19.5 KB/s IN"), QStringLiteral("14 KB/s OUT  21 KB/s IN"),
            QStringLiteral("15 KB/s OUT  22.5 KB/s IN")};
}
// Listed from lowest to highest; SearchPriorityOfItem and SearchPriorityItem translate between
// these positions and the stored levels.
QStringList PriorityTexts() {
    return {QStringLiteral("IDLE (Recommended)"), QStringLiteral("LOWEST"),
            QStringLiteral("BELOW NORMAL"), QStringLiteral("NORMAL (Not recommended)")};
}
// Falls in steps of ten from 90 to 40, so a higher item number means a smaller duty cycle;
// DutyCycleOfItem and DutyCycleItem do the translation.
QStringList DutyCycleTexts() {
    return {QStringLiteral("90%"), QStringLiteral("80%"), QStringLiteral("70%"),
            QStringLiteral("60%"), QStringLiteral("50%"), QStringLiteral("40%")};
}

constexpr IntSetting kStoredPrimaryLimit = CPeerNetEngine::kPrimaryBandwidthLimit;

}  // namespace

CPeerNetPage::CPeerNetPage(QWidget* parent) : CSettingsPage(parent), m_peer(services().peerNet) {
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    mainwnd::PlaceInDialogUnits(m_tabs, 0, 0, kWidth, kHeight);
    auto* network = new QWidget();
    auto* primary = new QWidget();
    auto* testServers = new QWidget();
    m_tabs->addTab(network, ui::LangQText(kTextNetworkTab));
    m_tabs->addTab(primary, ui::LangQText(kTextPrimaryTab));
    m_tabs->addTab(testServers, ui::LangQText(kTextTestServersTab));
    // The tabs are made before any value is shown, because these calls create the controls that
    // the rest of the constructor fills.
    MakeNetworkTab(network);
    MakePrimaryTab(primary);
    MakeTestServersTab(testServers);
    // Each Make function directs new controls to its own tab; this directs them back to the page.
    PlaceOn(this);

    SelectRadio(LocationRadio(ReadSetting(CHostCache::kLocation)));
    // Opening the page writes nothing: the items show the stored values.
    ShowSearchItems();
    m_autoConnect->setChecked(ReadSetting(kAutoConnect));
    // The engine's own limit is preferred to the stored one, so the list shows what is in force
    // when an engine is there.
    const uint32_t limit = m_peer ? m_peer->PrimaryBandwidthLimit()
                                  : static_cast<uint32_t>(ReadSetting(kStoredPrimaryLimit));
    // A limit that matches no item leaves the list without a selection (-1) instead of showing a
    // wrong figure; StoreBandwidth then gives the engine nothing.
    m_bandwidth->setCurrentIndex(BandwidthItem(limit).value_or(-1));
    // Read by key with 0 as the default, so the box is checked only for a stored 1; with no store
    // it stays unchecked.
    m_slowCpu->setChecked(services().settings && services().settings->GetInt(
                                                     CPeerNetEngine::kOverrideCpuRule.key, 0) == 1);
    m_cacheHosts->setPlainText(ui::ToQString(CacheHostLines(ReadSetting(CHostCache::kCacheHosts))));
    m_testHosts->setPlainText(ui::ToQString(EntryLines(ReadSetting(CConnectionTest::kTestHosts))));
}

void CPeerNetPage::MakeNetworkTab(QWidget* tab) {
    PlaceOn(tab);
    m_autoConnect = AddPushCheck(kAutoConnectId, 8100, "autoConnect", 6, 6, 150, 14);
    connect(m_autoConnect, &QPushButton::clicked, this, [](bool on) {
        if (CSettingsStore* s = services().settings) s->Set(kAutoConnect, on);
    });

    AddText(1019, 8117, 6, 23, 190, 26);
    m_cacheHosts = AddLinesField(kCacheHostsId, "cacheHosts", 50, 32, m_cacheHostProblem,
                                 kCacheHostProblemId, "cacheHostProblem");
    KeepTyped(m_cacheHosts, [this] { CommitCacheHosts(); });

    AddGroup(1018, 8101, 6, 119, 190, 48);
    for (int value = 0; value < 6; ++value) {
        // Three down, two across, in value order.
        const int x = value < 3 ? 14 : 104;
        // Value 4, for example, lands in the second column at x 104 and in the second row at y 131
        // + 11 * 1 = 142.
        const int y = 131 + 11 * (value % 3);
        QRadioButton* radio = AddRadio(kLocationRadios[value], kRegionGroup,
                                       ui::LangQText(kRegionTexts[value]), x, y, 86);
        connect(radio, &QRadioButton::clicked, this, [this] {
            if (CSettingsStore* s = services().settings)
                SaveLocationRadios(SelectedRadio(kRegionGroup), *s);
        });
    }
}

void CPeerNetPage::MakeTestServersTab(QWidget* tab) {
    PlaceOn(tab);
    AddText(kTestHostsLabelId, kTextTestHosts, 6, 6, 190, 34);
    m_testHosts = AddLinesField(kTestHostsId, "testHosts", 42, 64, m_testHostProblem,
                                kTestHostProblemId, "testHostProblem");
    KeepTyped(m_testHosts, [this] { CommitTestHosts(); });
}

// The label is handed back through the problem reference, because the function's result is the
// field itself. The caller's tab must already be set with PlaceOn, since the field takes
// CurrentParent() as its parent.
QPlainTextEdit* CPeerNetPage::AddLinesField(int id, const char* name, int y, int height,
                                            QLabel*& problem, int problemId,
                                            const char* problemName) {
    // Enter makes a new line here.
    auto* field = new QPlainTextEdit(CurrentParent());
    mainwnd::PlaceInDialogUnits(field, 6, y, 190, height);
    field->setFont(ui::ProgramDynFont());
    field->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Registers a field made by hand under its id and name, as it does not come from one of the
    // Add functions.
    Keep(id, field, name);
    // Room for four lines of a problem.
    problem = AddText(problemId, QString(), 6, y + height + 1, 190, 34);
    problem->setObjectName(QString::fromLatin1(problemName));
    // A changed copy of the label's own palette, so that its other colours stay as they were.
    QPalette warning = problem->palette();
    warning.setColor(QPalette::WindowText, Qt::darkRed);
    problem->setPalette(warning);
    return field;
}

void CPeerNetPage::MakePrimaryTab(QWidget* tab) {
    PlaceOn(tab);
    AddGroup(1048, 8108, 4, 2, 196, 183);
    AddText(1021, 8109, 10, 13, 184, 16);
    AddText(1127, 8110, 10, 33, 78, 8);
    m_bandwidth = AddList(kBandwidthId, "bandwidth", BandwidthTexts(), 90, 31, 104);
    AddText(1091, 8111, 10, 46, 184, 16);
    AddText(1103, 8112, 10, 64, 184, 56);
    AddText(1104, 8113, 10, 122, 90, 8);
    m_priority = AddList(kPeerNetPriorityId, "searchPriority", PriorityTexts(), 10, 131, 90);
    AddText(1105, 8114, 104, 122, 90, 8);
    m_dutyCycle = AddList(kDutyCycleId, "dutyCycle", DutyCycleTexts(), 104, 131, 90);
    m_slowCpu = AddCheck(kSlowCpuId, 8116, "slowCpu", 10, 149, 184, 10);
    QPushButton* reset = AddButton(kPeerNetResetId, 8115, "resetDefaults", 10, 165, 80);

    connect(m_bandwidth, &QComboBox::activated, this, [this] { StoreBandwidth(); });
    // The two flags say which list the user touched, so that the other setting is not rewritten
    // from its list.
    connect(m_priority, &QComboBox::activated, this, [this] { StoreSearchItems(true, false); });
    connect(m_dutyCycle, &QComboBox::activated, this, [this] { StoreSearchItems(false, true); });
    connect(m_slowCpu, &QCheckBox::clicked, this, [](bool on) {
        if (CSettingsStore* s = services().settings)
            s->Set(CPeerNetEngine::kOverrideCpuRule, on ? 1 : 0);
    });
    connect(reset, &QPushButton::clicked, this, [this] { ResetDefaults(); });
}

void CPeerNetPage::ShowSearchItems() {
    m_dutyCycle->setCurrentIndex(DutyCycleItem(ReadSetting(CPeerSearchEngine::kDutyCycle)));
    m_priority->setCurrentIndex(SearchPriorityItem(ReadSetting(CPeerSearchEngine::kPriority)));
}

void CPeerNetPage::StoreSearchItems(bool priorityItem, bool dutyCycleItem) {
    CSettingsStore* settings = services().settings;
    if (!settings) return;
    // Taken before the new level is written, because the warning at the end depends on whether the
    // priority rises. If only the duty cycle changed, priority equals before and no warning can
    // appear.
    const int32_t before = settings->Get(CPeerSearchEngine::kPriority);
    // A list without a selection reports -1, which is taken as item 0.
    const int32_t priority =
        priorityItem ? SearchPriorityOfItem(std::max(0, m_priority->currentIndex())) : before;
    if (priorityItem) settings->Set(CPeerSearchEngine::kPriority, priority);
    if (dutyCycleItem)
        settings->Set(CPeerSearchEngine::kDutyCycle,
                      DutyCycleOfItem(std::max(0, m_dutyCycle->currentIndex())));
    // Must follow the writes above: the call carries no values of its own.
    if (m_peer) m_peer->ApplySearchSettings();
    // 0 (idle) is the lowest: a larger level is a higher priority.
    if (priority > before && !platform::MayRaiseThreadPriority())
        ui::Prompts().Message(this, "Tulgo", LangText(kTextCannotRaise), ui::PromptIcon::Warning,
                              ui::PromptButtons::Ok);
}

void CPeerNetPage::StoreBandwidth() {
    const int item = m_bandwidth->currentIndex();
    // Skips the -1 of an empty selection as well as any item beyond the known bandwidths.
    if (m_peer && item >= 0 && item < kBandwidthItems)
        m_peer->SetPrimaryBandwidth(BandwidthOfItem(item));
    CSettingsStore* settings = services().settings;
    if (!settings) return;
    // Asked of the engine again after the change, so the throttle is fitted to the limit the
    // engine actually holds; without an engine the stored limit is used, whatever the list shows.
    const uint32_t limit = m_peer ? m_peer->PrimaryBandwidthLimit()
                                  : static_cast<uint32_t>(settings->Get(kStoredPrimaryLimit));
    RaiseStoredThrottleLimits(*settings, m_peer && m_peer->IsPrimary(), limit);
    // The limits were raised in the store only, so a running throttle has to load them again.
    if (IBandwidthThrottle* throttle = services().bandwidthThrottle) throttle->LoadSettings();
}

// Resets the duty cycle, the search priority and the bandwidth; the slow processor box and the
// other tabs keep their values.
void CPeerNetPage::ResetDefaults() {
    if (CSettingsStore* s = services().settings) {
        // Stored first because ShowSearchItems reads the settings to choose the items, and
        // StoreSearchItems then reads those items back. This also makes the old priority 0 by the
        // time StoreSearchItems compares it.
        s->Set(CPeerSearchEngine::kDutyCycle, 80);
        s->Set(CPeerSearchEngine::kPriority, 0);
    }
    if (m_peer) m_peer->SetPrimaryBandwidth(BandwidthOfItem(0));
    m_bandwidth->setCurrentIndex(0);
    ShowSearchItems();
    // Setting a list's index from code does not emit activated, so the two store functions are
    // called directly to reach the engine and the throttle.
    StoreSearchItems(true, true);
    StoreBandwidth();
}

void CPeerNetPage::CommitCacheHosts() {
    CommitLines(m_cacheHosts, m_cacheHostProblem, CHostCache::kCacheHosts,
                [this](std::string_view lines, CSettingsStore& settings, std::string& problem) {
                    // The lambda is there to add the engine to the arguments; CommitTestHostLines
                    // needs no such extra and is passed as it is.
                    return CommitCacheHostLines(lines, settings, m_peer, problem);
                });
}

void CPeerNetPage::CommitTestHosts() {
    CommitLines(m_testHosts, m_testHostProblem, CConnectionTest::kTestHosts, CommitTestHostLines);
}

void CPeerNetPage::CommitLines(QPlainTextEdit* field, QLabel* problemLabel,
                               const StringSetting& setting, const LinesCommit& commit) {
    CSettingsStore* settings = services().settings;
    if (!settings) return;
    std::string problem;
    // On failure the typed text stays in the field beside its problem, so the user can correct it
    // instead of typing it again.
    if (!commit(ui::ToBytes(field->toPlainText()), *settings, problem)) {
        problemLabel->setText(ui::ToQString(problem));
        return;
    }
    problemLabel->clear();
    // The list as it is stored, one entry a line.
    const QString stored = ui::ToQString(EntryLines(settings->Get(setting)));
    // Replaced only if different, since setPlainText clears the undo history and moves the cursor
    // back to the start.
    if (stored != field->toPlainText()) field->setPlainText(stored);
}

void CPeerNetPage::Register() {
    RegisterSettingsPage("TulgoPeerNet", [](QWidget* parent) { return new CPeerNetPage(parent); });
}
