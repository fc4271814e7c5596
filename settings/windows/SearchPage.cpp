/*
 * Lets the user set the search defaults through buttons that each open a menu, three caption
 * fields and a pair of radio buttons. A click builds the menu from the current settings, RunMenu
 * hands the chosen command to ApplySearchPageCommand, and RefreshLabels then reads every label
 * back from the settings. The captions go through KeepTyped of the base page instead, and the
 * radio buttons store on their click.
 */
#include "settings/windows/SearchPage.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include "core/SettingsStore.h"
#include "mainwnd/windows/ModalRunner.h"
#include "search/SearchSettings.h"
#include "ui/windows/QtMenu.h"
#include "ui/windows/QtText.h"

namespace {

// Ties the two result radio buttons together, so that SelectedRadio can tell which of them is on.
constexpr int kSearchGroup = 1;

}  // namespace

CSearchPage::CSearchPage(QWidget* parent) : CSettingsPage(parent) {
    AddGroup(0, QStringLiteral("Default Search Parameters"), 6, 2, 194, 44);
    QPushButton* fileType = AddButton(kFileType, QString(), "defaultFileType", 14, 14, 178, 12);
    QPushButton* connection =
        AddButton(kConnection, QString(), "defaultConnection", 14, 28, 178, 12);
    AddGroup(0, QStringLiteral("Default Download Parameters"), 6, 50, 194, 44);
    QPushButton* autoFS = AddButton(kAutoFS, QString(), "defaultAutoFS", 14, 62, 178, 12);
    QPushButton* autoEQ = AddButton(kAutoEQ, QString(), "defaultAutoEQ", 14, 76, 178, 12);
    AddGroup(0, QStringLiteral("File Type Buttons"), 6, 98, 194, 58);
    std::array<QPushButton*, 3> quick{};
    for (size_t n = 0; n < 3; ++n) {
        const int y = 110 + 14 * static_cast<int>(n);
        m_captions[n] = AddEdit(kCaptions[n], nullptr, 14, y, 56, 12);
        quick[n] = AddButton(kQuickButtons[n], QString(), nullptr, 74, y, 118, 12);
    }
    AddGroup(0, QStringLiteral("Results Display"), 6, 160, 194, 40);
    AddRadio(kExpanded, kSearchGroup, ui::LangQText(7700), 14, 172, 182);
    AddRadio(kCollapsed, kSearchGroup, ui::LangQText(7701), 14, 186, 182);

    const CSettingsStore* settings = Settings();
    // Without a settings store the page shows "collapsed"; with one, a stored false selects
    // kExpanded and true selects kCollapsed.
    SelectRadio(settings && !settings->Get(kSearchNewResultsCollapsed) ? kExpanded : kCollapsed);
    // Must come before KeepTyped below, which records the text a caption has at that moment as its
    // untyped text.
    RefreshLabels();

    // The settings are looked up again on each click, so the menu reflects changes made since the
    // page opened. The button, target and maker are captured by value because the lambda outlives
    // this constructor's locals.
    const auto opens = [this](QPushButton* button, FileTypeTarget target, auto make) {
        connect(button, &QPushButton::clicked, this, [this, button, target, make] {
            if (const CSettingsStore* s = Settings()) RunMenu(button, *make(*s), target);
        });
    };
    opens(fileType, FileTypeTarget::Default, [](const CSettingsStore& s) {
        return SearchPageFileTypeMenu(FileTypeTarget::Default, s);
    });
    opens(connection, FileTypeTarget::Default, SearchPageConnectionMenu);
    opens(autoFS, FileTypeTarget::Default, SearchPageAutoFSMenu);
    opens(autoEQ, FileTypeTarget::Default, SearchPageAutoEQMenu);
    for (size_t n = 0; n < 3; ++n) {
        // Relies on the enum giving the quick buttons the values 1 to 3 in button order: the first
        // button (n = 0) gets the target with value 1.
        const auto target = static_cast<FileTypeTarget>(n + 1);
        opens(quick[n], target,
              [target](const CSettingsStore& s) { return SearchPageFileTypeMenu(target, s); });
        KeepTyped(m_captions[n], [this] { StoreCaptions(); });
    }
    for (int id : {kExpanded, kCollapsed}) {
        connect(Radio(id), &QRadioButton::clicked, this, [this] {
            if (CSettingsStore* s = Settings())
                s->Set(kSearchNewResultsCollapsed, SelectedRadio(kSearchGroup) == kCollapsed);
        });
    }
}

void CSearchPage::RunMenu(QPushButton* button, const CMenuModel& menu, FileTypeTarget target) {
    // Right-aligned at the button's bottom-right corner.
    QPoint at = button->mapToGlobal(QPoint(button->width(), button->height()));
    // A menu is built here just to measure its width. With the button's right edge at x = 500 and
    // a menu 180 wide, the menu opens at x = 320.
    at.rx() -= ui::BuildMenu(menu)->sizeHint().width();
    const uint32_t command = mainwnd::RunPopupMenu(menu, at, this);
    // 0 means that no entry was chosen; neither settings nor labels are touched.
    if (command == 0) return;
    if (CSettingsStore* settings = Settings()) ApplySearchPageCommand(target, command, *settings);
    RefreshLabels();
}

void CSearchPage::RefreshLabels() {
    const CSettingsStore* settings = Settings();
    if (!settings) return;
    const SearchPageLabels labels = ReadSearchPageLabels(*settings);
    const auto show = [this](int id, const std::string& text) {
        // The cast gives null for a missing control or one that is no push button, and the label
        // is then skipped.
        if (auto* button = qobject_cast<QPushButton*>(Control(id)))
            button->setText(ui::ToQString(text));
    };
    show(kFileType, labels.fileType);
    show(kConnection, labels.connection);
    show(kAutoFS, labels.autoFS);
    show(kAutoEQ, labels.autoEQ);
    for (size_t n = 0; n < 3; ++n) {
        show(kQuickButtons[n], labels.quickFilters[n]);
        SetTextOf(m_captions[n], labels.quickCaptions[n]);
    }
}

// Writes all three captions whichever one was typed into; the other two are written with the text
// they show.
void CSearchPage::StoreCaptions() {
    CSettingsStore* settings = Settings();
    if (!settings) return;
    for (size_t n = 0; n < 3; ++n)
        settings->SetString(kSearchQuickCaptionKeys[n], TextOf(m_captions[n]));
}

void CSearchPage::Register() {
    RegisterSettingsPage("Search", [](QWidget* parent) { return new CSearchPage(parent); });
}
