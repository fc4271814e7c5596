/*
 * Fills its controls from the stored settings and the autostart entry, then writes each choice
 * back as soon as the user makes it, so there is no separate save step. The handlers hang on
 * clicked and activated, which Qt emits for the user's actions and not for setChecked or
 * setCurrentIndex. Filling the check button and the priority list therefore stores nothing.
 */
#include "settings/windows/MiscPage.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "core/SettingsStore.h"
#include "mainwnd/AppFrame.h"
#include "mainwnd/MasterRules.h"
#include "mainwnd/windows/CloseActionDlg.h"
#include "settings/MiscPageValues.h"
#include "ui/windows/QtText.h"

namespace {

constexpr int kCloseGroup = 1;
// Runs parallel to kCloseTexts: the index ties a radio to its text and is also the choice number
// given to CloseActionOfRadio.
constexpr int kCloseRadios[] = {1066, 1067, 1070};
constexpr int kCloseTexts[] = {7301, 7302, 7303};
constexpr int kStartId = 1053;
constexpr int kPriorityId = 1014;
constexpr int kRefusedId = 1019;
constexpr int kTextRefused = 7307;

constexpr IntSetting kPriority = CAppFrame::kMainThreadPriority;
constexpr IntSetting kCloseAction = CCloseActionDlg::kCloseAction;

}  // namespace

CMiscPage::CMiscPage(QWidget* parent) : CSettingsPage(parent) {
    AddText(1018, 7300, 6, 6, 190, 8);
    for (int i = 0; i < 3; ++i) {
        QRadioButton* radio = AddRadio(kCloseRadios[i], kCloseGroup, ui::LangQText(kCloseTexts[i]),
                                       14, 17 + 11 * i, 150);
        connect(radio, &QRadioButton::clicked, this, [this] {
            // The index of the selected radio is the choice; 2, the last radio, stands if none
            // matches. Selecting 1067, for example, gives choice 1.
            int choice = 2;
            for (int c = 0; c < 3; ++c)
                if (SelectedRadio(kCloseGroup) == kCloseRadios[c]) choice = c;
            if (CSettingsStore* s = services().settings)
                s->Set(kCloseAction, CloseActionOfRadio(choice));
        });
    }
    m_startAtLogon = AddPushCheck(kStartId, 7304, "startAtLogon", 6, 56, 190, 24);
    AddText(1021, 7305, 6, 90, 190, 8);
    m_priority =
        AddList(kPriorityId, "mainPriority",
                {QStringLiteral("Idle"), QStringLiteral("Lowest"), QStringLiteral("Below Normal"),
                 QStringLiteral("Normal (Recommended)"), QStringLiteral("Above Normal"),
                 QStringLiteral("Highest"), QStringLiteral("Time Critical")},
                6, 100, 110);
    AddText(1048, 7306, 6, 116, 190, 16);
    m_refused = AddText(kRefusedId, kTextRefused, 6, 136, 190, 40);
    m_refused->setObjectName(QStringLiteral("priorityRefused"));
    m_refused->hide();

    // CloseActionRadio turns the stored action into an index into kCloseRadios, so its result must
    // stay within 0 to 2.
    SelectRadio(kCloseRadios[CloseActionRadio(ReadSetting(kCloseAction))]);
    m_startAtLogon->setChecked(StartAtLogonIsSet());
    // A stored level outside the list shows as normal, as the program takes it; opening the
    // page writes nothing.
    m_priority->setCurrentIndex(ReadSetting(kPriority));

    connect(m_startAtLogon, &QPushButton::clicked, this, [this](bool on) {
        SetStartAtLogon(on);
        // The box shows what is there, whatever the write did.
        m_startAtLogon->setChecked(StartAtLogonIsSet());
    });
    connect(m_priority, &QComboBox::activated, this, [this](int item) {
        CSettingsStore* s = services().settings;
        if (!s || item < 0) return;
        // The item's index is itself the stored level, from 0 for Idle to 6 for Time Critical, so
        // reordering the list's texts would change what stored values mean.
        s->Set(kPriority, item);
        // Called after the store, since it is given no level; the refusal text shows when it
        // returns false and goes away again after a later success.
        m_refused->setVisible(!CAppFrame::ApplyMainThreadPriority());
    });
}

void CMiscPage::Register() {
    RegisterSettingsPage("Misc", [](QWidget* parent) { return new CMiscPage(parent); });
}
