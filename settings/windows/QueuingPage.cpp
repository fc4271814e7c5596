/*
 * Builds the controls for four queue limits and the OpenNap kick-down, fills them from the
 * settings and writes each back as the user changes it. One index runs through the parallel arrays
 * of controls, keys and values, so their orders must agree. A limit goes through StoreQueue, which
 * then has the transfer manager load the limits again; a kick-down control goes through
 * StoreKickdown, which then calls the network manager.
 */
#include "settings/windows/QueuingPage.h"

#include <QCheckBox>
#include <QComboBox>

#include "core/SettingsStore.h"
#include "net/NetworkManager.h"
#include "opennap/OpenNapServer.h"
#include "settings/TransferPages.h"
#include "transfers/QueueLimits.h"
#include "transfers/TransferServices.h"
#include "ui/windows/NumberEdit.h"
#include "ui/windows/QtText.h"

namespace {

// The queue's keys in the order of the fields.
constexpr std::array<const IntSetting*, 4> kQueueKeys = {
    &kQueueDownloadTotal, &kQueueDownloadPerUser, &kQueueUploadTotal, &kQueueUploadPerUser};

// The position in this list is what gets stored, not the text: choosing "Cable" stores 7.
// Reordering or inserting entries would change the meaning of values already stored.
const QStringList& SpeedItems() {
    static const QStringList items = {"Unknown",   "14.4",  "28.8", "33.6", "56K", "64K ISDN",
                                      "128K ISDN", "Cable", "DSL",  "T1",   "T3+"};
    return items;
}

}  // namespace

CQueuingPage::CQueuingPage(QWidget* parent) : CSettingsPage(parent) {
    static constexpr int kLabels[] = {1018, 1021, 1048, 1127};
    for (size_t i = 0; i < m_queue.size(); ++i) {
        // The rows are 16 dialog units apart, so the fields lie at y = 8, 24, 40 and 56.
        const int y = 8 + 16 * static_cast<int>(i);
        AddText(kLabels[i], 7600 + static_cast<int>(i), 6, y + 2, 118, 8);
        m_queue[i] =
            AddNumber(kQueueFields[i], nullptr, 126, y, 40, 12, kQueueValueMin, kQueueValueMax);
    }
    m_kickdown = AddCheck(kKickdown, 7604, nullptr, 6, 82, 66);
    m_threshold =
        AddNumber(kThreshold, "kickdownThreshold", 72, 80, 31, 12, kQueueValueMin, kQueueValueMax);
    AddText(1091, 7605, 106, 82, 94, 8);
    AddText(1103, 7606, 18, 98, 182, 8);
    m_speed = AddList(kSpeed, "kickdownSpeed", SpeedItems(), 18, 110, 80, 14);

    // As stored, not clamped: the page keeps a value in range only when it stores one.
    const QueueLimits limits = ReadQueueLimits();
    // Same order as kQueueKeys; a swap here would show one limit in the field that stores another.
    const int32_t values[] = {limits.downloadTotal, limits.downloadPerUser, limits.uploadTotal,
                              limits.uploadPerUser};
    for (size_t i = 0; i < m_queue.size(); ++i) m_queue[i]->setText(QString::number(values[i]));
    if (CSettingsStore* settings = Settings()) {
        m_threshold->setText(QString::number(settings->Get(kOpenNapKickdownThreshold)));
        m_speed->setCurrentIndex(KickdownSpecItem(settings->Get(kOpenNapKickdownSpec)));
        m_kickdown->setChecked(settings->Get(kOpenNapKickdownEnabled));
    }

    for (size_t i = 0; i < m_queue.size(); ++i)
        connect(m_queue[i], &CNumberEdit::Committed, this, [this, i] { StoreQueue(i); });
    // Each control stores its own setting; a speed chosen with the mouse or the keys at once.
    connect(m_kickdown, &QCheckBox::clicked, this, [this](bool on) {
        StoreKickdown(
            [on](CSettingsStore& settings) { settings.Set(kOpenNapKickdownEnabled, on); });
    });
    connect(m_threshold, &CNumberEdit::Committed, this, [this](int32_t threshold) {
        StoreKickdown([threshold](CSettingsStore& settings) {
            settings.Set(kOpenNapKickdownThreshold, threshold);
        });
    });
    // activated comes from the user's choice and not from setCurrentIndex, so filling the list
    // above stores nothing. A negative item is stored as 0, "Unknown".
    connect(m_speed, &QComboBox::activated, this, [this](int item) {
        StoreKickdown([item](CSettingsStore& settings) {
            settings.Set(kOpenNapKickdownSpec, std::max(item, 0));
        });
    });
    // Opening the page writes nothing.
    EnableKickdown();
}

// The setting is written before the transfer manager is asked to load, so that the load finds the
// new value.
void CQueuingPage::StoreQueue(size_t field) {
    if (CSettingsStore* settings = Settings())
        settings->Set(*kQueueKeys[field], m_queue[field]->Value());
    if (ITransferManager* transfers = services().transferManager) transfers->LoadQueueLimits();
}

// A click has already changed the check box when this runs, so EnableKickdown sees the new state.
// The networks are called last, after the store holds the new value.
void CQueuingPage::StoreKickdown(const std::function<void(CSettingsStore&)>& store) {
    EnableKickdown();
    if (CSettingsStore* settings = Settings()) store(*settings);
    if (CNetworkManager* networks = services().networkManager) networks->OnUploadStatusChanged();
}

void CQueuingPage::EnableKickdown() {
    const bool on = m_kickdown->isChecked();
    m_threshold->setEnabled(on);
    m_speed->setEnabled(on);
}

void CQueuingPage::Register() {
    RegisterSettingsPage("Queuing", [](QWidget* parent) { return new CQueuingPage(parent); });
}
