/*
 * Builds the page with the line-type radios and the buttons that lead to the connection sub-pages.
 * A click on a radio saves the group's selection at once, without a separate confirmation. A
 * button passes its page key to ShowSettingsPage.
 */
#include "settings/windows/ConnectionPage.h"

#include <QPushButton>
#include <QRadioButton>

#include "core/LocalConnectionType.h"
#include "core/SettingsStore.h"
#include "settings/SettingsRadios.h"
#include "ui/windows/QtText.h"

namespace {

constexpr int kPageGroup = 1;
constexpr int kTextConnectionType = 6800;
constexpr int kTextRestart = 6805;

// The position in this list selects the radio id from kConnectionTypeRadios, so both must keep the
// same order and an added name needs an id there too.
constexpr const char* kLineTypes[] = {"Unknown",       "14.4K dial-up",
                                      "28.8K dial-up", "33.6K dial-up",
                                      "56K dial-up",   "64K ISDN or satellite",
                                      "128K ISDN",     "Cable",
                                      "DSL",           "T1",
                                      "T3 or faster"};

}  // namespace

CConnectionPage::CConnectionPage(QWidget* parent) : CSettingsPage(parent) {
    AddGroup(1018, ui::LangQText(kTextConnectionType), 6, 2, 194, 102);
    // Two columns: the slow lines on the left, the fast ones on the right.
    for (size_t v = 0; v < std::size(kLineTypes); ++v) {
        // The first six entries go left, the rest right: "DSL" at index 8 gets row 2, so x is 112
        // and y is 16 + 28 = 44.
        const bool left = v < 6;
        const int row = static_cast<int>(left ? v : v - 6);
        QRadioButton* radio = AddRadio(kConnectionTypeRadios[v], kPageGroup, kLineTypes[v],
                                       left ? 14 : 112, 16 + 14 * row, left ? 96 : 84);
        connect(radio, &QRadioButton::clicked, this, [this] {
            if (CSettingsStore* settings = Settings())
                SaveConnectionTypeRadios(SelectedRadio(kPageGroup), *settings);
        });
    }
    // Without a settings store the type counts as 0.
    const int32_t stored = Settings() ? Settings()->Get(kLocalConnectionType) : 0;
    SelectRadio(ConnectionTypeRadio(stored));

    struct Opener {
        int id;
        int slot;
        const char* page;
    };
    // The page names must equal the keys under which the sub-pages register.
    const Opener openers[] = {{kTcpOutButton, 6801, "Connection_TCPOut"},
                              {kTcpInButton, 6802, "Connection_TCPIn"},
                              {kUdpButton, 6803, "Connection_UDP"},
                              {kDnsButton, 6804, "Connection_DNS"}};
    int y = 110;
    for (const Opener& o : openers) {
        QPushButton* button = AddButton(o.id, o.slot, o.page, 6, y, 194);
        // The array ends with the constructor, but the captured pointer refers to a string literal
        // and stays valid.
        connect(button, &QPushButton::clicked, this,
                [this, page = o.page] { ShowSettingsPage(page); });
        y += 18;
    }
    AddText(1021, kTextRestart, 6, 184, 194, 18);
}

void CConnectionPage::Register() {
    RegisterSettingsPage("Connection", [](QWidget* parent) { return new CConnectionPage(parent); });
}
