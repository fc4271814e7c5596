/*
 * Handles two separate matters: who is let through by the privacy settings, and which sound
 * announces a message. A radio or check box click writes the whole privacy state at once through
 * StorePrivacy. The sound buttons all end in ChooseSound, which stores the value, refreshes the
 * shown name from the store and plays the sound as a sample.
 */
#include "settings/windows/PrivacyPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

#include "chat/UserLists.h"
#include "core/LanguageTable.h"
#include "core/NotificationSound.h"
#include "core/SettingsStore.h"
#include "settings/PrivacyPageValues.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"

namespace {

constexpr int kGroup = 1;
constexpr int kAnyoneId = 1066;
constexpr int kSourcesId = 1067;
// This array and the three below share one index per source, so an entry added or moved in one
// must be added or moved in the others.
constexpr int kSourceIds[] = {1053, 1054, 1055, 1056};
constexpr int kSourceTexts[] = {7503, 7504, 7505, 7506};
constexpr const char* kSourceNames[] = {"allowHotlist", "allowDownload", "allowUpload",
                                        "allowChannel"};
constexpr const BoolSetting* kSourceKeys[] = {&kPrivacyAllowHotlist, &kPrivacyAllowDownload,
                                              &kPrivacyAllowUpload, &kPrivacyAllowChannel};
constexpr int kTextChooseSound = 7511;
constexpr const char* kSoundFilter = ".wav File (*.wav)";

}  // namespace

CPrivacyPage::CPrivacyPage(QWidget* parent) : CSettingsPage(parent) {
    AddGroup(1018, 7500, 6, 4, 196, 94);
    QRadioButton* anyone = AddRadio(kAnyoneId, kGroup, ui::LangQText(7501), 14, 16, 184);
    QRadioButton* sources = AddRadio(kSourcesId, kGroup, ui::LangQText(7502), 14, 29, 184);
    for (int i = 0; i < 4; ++i) {
        m_sources[i] =
            AddCheck(kSourceIds[i], kSourceTexts[i], kSourceNames[i], 26, 42 + 13 * i, 172);
        m_sources[i]->setChecked(ReadSetting(*kSourceKeys[i]));
        connect(m_sources[i], &QCheckBox::clicked, this, [this] { StorePrivacy(); });
    }
    SelectRadio(ReadSetting(kPrivacyAllowAll) ? kAnyoneId : kSourcesId);
    // Needs the radio selected just above, as it reads the selection to decide whether the boxes
    // are enabled.
    EnableSources();
    for (QRadioButton* radio : {anyone, sources})
        connect(radio, &QRadioButton::clicked, this, [this] {
            EnableSources();
            StorePrivacy();
        });

    AddGroup(1048, 7507, 6, 104, 196, 66);
    m_soundName = AddText(1021, QString(), 14, 117, 184, 10);
    m_soundName->setObjectName(QStringLiteral("soundName"));
    m_soundName->setFont(ui::ProgramDynFont());
    // This button and the next store a short code as text in the setting that otherwise holds the
    // path of a sound file.
    connect(AddButton(1034, 7508, "quiet", 14, 131, 56), &QPushButton::clicked, this,
            [this] { ChooseSound("0"); });
    connect(AddButton(1017, 7509, "systemBeep", 74, 131, 80), &QPushButton::clicked, this,
            [this] { ChooseSound("6"); });
    connect(
        AddButton(1031, 7510, "browseSound", 14, 149, 100), &QPushButton::clicked, this, [this] {
            QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            if (documents.isEmpty()) documents = QStringLiteral("/");
            // Makes the start folder end in exactly one slash: "/data/docs" becomes "/data/docs/",
            // while the fallback "/" is left as it is.
            if (!documents.endsWith(QLatin1Char('/'))) documents += QLatin1Char('/');
            const std::optional<std::string> path = ui::Prompts().OpenFileName(
                this, LangText(kTextChooseSound), documents.toStdString(), kSoundFilter);
            // A missing or empty path leaves the present sound unchanged.
            if (path && !path->empty()) ChooseSound(*path);
        });
    ShowSoundName();
}

void CPrivacyPage::EnableSources() {
    const bool some = SelectedRadio(kGroup) == kSourcesId;
    // Disabling a box does not clear its tick, so the earlier choice is back when the sources
    // radio is selected again.
    for (QCheckBox* box : m_sources) box->setEnabled(some);
}

void CPrivacyPage::StorePrivacy() {
    CSettingsStore* s = services().settings;
    if (!s) return;
    s->Set(kPrivacyAllowAll, SelectedRadio(kGroup) == kAnyoneId);
    // The four sources are stored even while anyone is allowed, which keeps the ticks for the next
    // time the page is opened.
    for (int i = 0; i < 4; ++i) s->Set(*kSourceKeys[i], m_sources[i]->isChecked());
}

void CPrivacyPage::ChooseSound(const std::string& value) {
    if (CSettingsStore* s = services().settings) s->Set(kMessageSound, value);
    // Comes after the write because the name is read from the store, not from value.
    ShowSoundName();
    INotificationSound* sound = services().notificationSound;
    // Plays the value just chosen, and only if it counts as a notification sound.
    if (sound && IsNotificationSound(value)) sound->Play(value);
}

void CPrivacyPage::ShowSoundName() {
    const char* stored = ReadSetting(kMessageSound);
    // A null from the setting is turned into an empty text first.
    m_soundName->setText(ui::ToQString(SoundChoiceName(stored ? stored : "", LangText)));
}

void CPrivacyPage::Register() {
    RegisterSettingsPage("Privacy", [](QWidget* parent) { return new CPrivacyPage(parent); });
}
