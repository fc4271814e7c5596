/*
 * Puts a column of buttons on the page from a table and sends each click, by the button's id, to a
 * handler for colour schemes, fonts or the language file. Below them it paints two lines of text,
 * part of the second acting as a link. Scheme changes go through the shared colour store and are
 * followed by a reload of the windows' colours, while a chosen font is just stored and the user
 * told about it. Questions, file choosers and messages all go through ui::Prompts(), and a
 * cancelled chooser leaves everything as it was.
 */
#include "settings/windows/ColorMasterPage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <array>

#include "core/ColorSchemeSetting.h"
#include "core/DesktopOpen.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/TulgoApp.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/FontDescription.h"
#include "mainwnd/windows/FrameUi.h"
#include "search/windows/SearchWnd.h"
#include "settings/LanguageFile.h"
#include "settings/windows/ColorPreviewPage.h"
#include "settings/windows/ColorRow.h"
#include "transfers/IncomingFolder.h"
#include "ui/ColorMaster.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

// Slots of the language table, looked up with LangText at the moment of use, so the texts follow
// the language loaded then.
constexpr int kTextResetQuestion = 9987;
constexpr int kTextAreYouSure = 9988;
constexpr int kTextLoadSchemeTitle = 9985;
constexpr int kTextSaveSchemeTitle = 9986;
constexpr int kTextLoadLanguageTitle = 9990;
constexpr int kTextFontsAtRestart = 9994;

constexpr const char* kBoxTitle = "Tulgo";
constexpr const char* kSchemeFilter = "Color File (*.clr*)";
constexpr const char* kLanguageFilter = "Text File (*.txt*)";
// As the text has always read, without a blank after the comma.
constexpr const char* kLinkIntro = "For more information about language files,visit:";

// The buttons from top to bottom: id, language slot (0: the fixed text), top and height in
// dialog units.
struct ButtonRow {
    int id;
    int slot;
    // Used when slot is 0 and null in the other rows; a row with neither would leave its button
    // without a usable text.
    const char* text;
    int top;
    int height;
};
constexpr int kButtonLeft = 4;
constexpr int kButtonWidth = 198;
// Tops and heights are set by hand: the first button ends at 4 + 14 = 18 and the next starts at
// 20, with a gap of 5 between groups. The last one ends at 168 + 14 = 182, just above the intro
// line at 185, so a further row means moving the lines below too.
constexpr std::array<ButtonRow, 10> kButtons = {{
    {CColorMasterPage::kIdDarkScheme, 9980, nullptr, 4, 14},
    {CColorMasterPage::kIdLightScheme, 9981, nullptr, 20, 14},
    {CColorMasterPage::kIdLoadScheme, 9982, nullptr, 39, 14},
    {CColorMasterPage::kIdSaveScheme, 9983, nullptr, 55, 14},
    {CColorMasterPage::kIdSearchSchemes, 9984, nullptr, 74, 22},
    {CColorMasterPage::kIdNormalFont, 9991, nullptr, 101, 14},
    {CColorMasterPage::kIdDynamicFont, 9992, nullptr, 117, 14},
    {CColorMasterPage::kIdLargeFont, 9993, nullptr, 133, 14},
    {CColorMasterPage::kIdLoadLanguage, 9989, nullptr, 152, 14},
    {CColorMasterPage::kIdResetLanguage, 0, "Reset Language To English", 168, 14},
}};

// The two lines below the buttons, and the part of the link that takes clicks.
const QRect kIntroUnits(11, 185, 169, 9);
const QRect kLinkTextUnits(13, 194, 167, 9);
// Same corner as the text's rectangle but 92 units wide instead of 167, so the empty space to the
// right of the link does not react.
const QRect kLinkClickUnits(13, 194, 92, 9);

}  // namespace

CColorMasterPage::CColorMasterPage(QWidget* parent) : CSettingsPage(parent) {
    setObjectName(QStringLiteral("Appearance"));
    resize(ui::DialogUnitsX(CColorPreviewPage::kWidth),
           ui::DialogUnitsY(CColorPreviewPage::kHeight));
    // Without tracking, Qt sends move events only while a button is held, and the hand cursor
    // would not appear on plain hovering.
    setMouseTracking(true);
    for (const ButtonRow& row : kButtons) {
        auto* button =
            new QPushButton(row.slot ? ui::LangQText(row.slot) : ui::ToQString(row.text), this);
        // Button() finds a button again by this property.
        button->setProperty("controlId", row.id);
        mainwnd::PlaceInDialogUnits(button, kButtonLeft, row.top, kButtonWidth, row.height);
        // Copied so that the handler captures the number itself and does not depend on the loop's
        // reference.
        const int id = row.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            switch (id) {
                case kIdDarkScheme:
                    OnLoadScheme(1);
                    break;
                case kIdLightScheme:
                    OnLoadScheme(0);
                    break;
                case kIdLoadScheme:
                    OnLoadSchemeFile();
                    break;
                case kIdSaveScheme:
                    OnSaveSchemeFile();
                    break;
                case kIdSearchSchemes:
                    OnSearchSchemeFiles();
                    break;
                case kIdLoadLanguage:
                    OnLoadLanguageFile();
                    break;
                case kIdResetLanguage:
                    OnResetLanguage();
                    break;
                case kIdNormalFont:
                    // Each font button passes its pair of settings together with the program's
                    // matching font, which the chooser starts from.
                    OnChangeFont(kNormalFontSettings, ui::ProgramNormalFont());
                    break;
                case kIdLargeFont:
                    OnChangeFont(kLargeFontSettings, ui::ProgramLargeFont());
                    break;
                case kIdDynamicFont:
                    OnChangeFont(kDynFontSettings, ui::ProgramDynFont());
                    break;
                default:
                    break;
            }
        });
    }
}

// Returns null when no button carries the id. A button without the property would read as 0, so 0
// is no use as an id.
QPushButton* CColorMasterPage::Button(int id) const {
    for (QPushButton* button : findChildren<QPushButton*>())
        if (button->property("controlId").toInt() == id) return button;
    return nullptr;
}

// Shared by the move and press handlers, so the hand cursor shows exactly where a click opens the
// page.
QRect CColorMasterPage::LinkRect() {
    return mainwnd::DialogUnitsRect(kLinkClickUnits);
}

void CColorMasterPage::Tell(const std::string& text) {
    ui::Prompts().Message(this, kBoxTitle, text, ui::PromptIcon::Information,
                          ui::PromptButtons::Ok);
}

// Scheme 1 is the dark one, 0 the light one. The user's present colours are replaced, so the
// question comes first, with No as its default, and anything but Yes changes nothing.
void CColorMasterPage::OnLoadScheme(int scheme) {
    const std::string question =
        std::string(LangText(kTextResetQuestion)) + "\r\n\r\n" + LangText(kTextAreYouSure);
    if (ui::Prompts().Message(this, kBoxTitle, question, ui::PromptIcon::Question,
                              ui::PromptButtons::YesNoDefaultNo) != ui::PromptAnswer::Yes)
        return;
    CColorMaster* colors = services().colors;
    if (!colors) return;
    // The setting records the scheme that the colours now start from. StartFromScheme tells no
    // listener, so the open windows take the new colours through the reload that follows.
    if (services().settings) services().settings->Set(kDefaultColorScheme, scheme);
    colors->StartFromScheme(scheme);
    ReloadAllWindowColors();
}

void CColorMasterPage::OnLoadSchemeFile() {
    const std::optional<std::string> path = ui::Prompts().OpenFileName(
        this, LangText(kTextLoadSchemeTitle), IncomingFolderForChoosers(), kSchemeFilter);
    CColorMaster* colors = services().colors;
    // A cancelled chooser gives no path; an empty one is treated the same way.
    if (!path || path->empty() || !colors) return;
    // The store reads the file within its size and field limits, fills what it lacks from the
    // default scheme and keeps the result as colors.dat.
    colors->Load(*path);
    ReloadAllWindowColors();
}

void CColorMasterPage::OnSaveSchemeFile() {
    const std::optional<std::string> path = ui::Prompts().SaveFileName(
        this, LangText(kTextSaveSchemeTitle), IncomingFolderForChoosers(), kSchemeFilter);
    CColorMaster* colors = services().colors;
    if (!path || path->empty() || !colors) return;
    std::string target = *path;
    // The chooser's default extension.
    const size_t slash = target.rfind('/');
    // The search for a dot starts after the last slash, so dots in folder names do not count:
    // "/home/a.b/mine" is searched from "mine" and becomes "/home/a.b/mine.clr", while "mine.old"
    // keeps its name.
    if (target.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
        target += ".clr";
    colors->Save(target);
}

void CColorMasterPage::OnSearchSchemeFiles() {
    CSearchWnd::OpenPresetSearch(CSearchWnd::Preset::kColourSchemes);
}

// The chosen file is copied rather than used from where it lies, and the user is told the outcome.
// An empty file is reported with the same message as a copied one.
void CColorMasterPage::OnLoadLanguageFile() {
    const std::optional<std::string> path = ui::Prompts().OpenFileName(
        this, LangText(kTextLoadLanguageTitle), IncomingFolderForChoosers(), kLanguageFilter);
    if (!path || path->empty()) return;
    switch (CopyLanguageFile(*path)) {
        case LanguageFileCopy::TooLarge:
            return;
        case LanguageFileCopy::Failed:
            Tell(kLanguageFileNotCopied);
            return;
        case LanguageFileCopy::Copied:
        case LanguageFileCopy::Empty:
            Tell(kLanguageChangeMessage);
            return;
    }
}

void CColorMasterPage::OnResetLanguage() {
    Tell(ResetLanguageFile() ? kLanguageChangeMessage : kLanguageFileNotWritten);
}

// Stores the choice as a text record and does not touch the running program's fonts. The current
// font is the chooser's starting point; a cancelled chooser or absent settings leave the stored
// font alone.
void CColorMasterPage::OnChangeFont(const ProgramFontSettings& which, const QFont& current) {
    const std::optional<QFont> chosen = ui::Prompts().ChooseFont(this, current);
    CSettingsStore* settings = services().settings;
    if (!chosen || !settings) return;
    settings->Set(which.description, FontRecordKey(RecordOfFont(*chosen)));
    // The language the font was chosen under: a later language with a font of its own wins.
    const uint32_t checksum = services().language ? services().language->Checksum() : 0;
    // The setting is a signed number, so the checksum keeps its bits but may read as negative:
    // 0xFFFFFFFF is stored as -1. Code comparing it has to convert one side. Without a language
    // table 0 is stored.
    settings->Set(which.languageChecksum, static_cast<int32_t>(checksum));
    Tell(LangText(kTextFontsAtRestart));
}

// The lines are painted, not child widgets, which is why the mouse handlers have to test the
// link's area themselves. The background is filled first, as it would otherwise cover the text.
void CColorMasterPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
    painter.drawText(mainwnd::DialogUnitsRect(kIntroUnits), flags, QString::fromUtf8(kLinkIntro));
    painter.setPen(QColor(0, 0, 238));
    painter.drawText(mainwnd::DialogUnitsRect(kLinkTextUnits), flags,
                     ui::ToQString(WebSiteUrl(kLanguagePagePath)));
}

void CColorMasterPage::mouseMoveEvent(QMouseEvent* event) {
    if (LinkRect().contains(event->position().toPoint())) {
        setCursor(Qt::PointingHandCursor);
    } else {
        // Needed on leaving the link, or the hand would stay over the rest of the page.
        unsetCursor();
    }
    CSettingsPage::mouseMoveEvent(event);
}

void CColorMasterPage::mousePressEvent(QMouseEvent* event) {
    // Other buttons and clicks beside the link go to the base class; a left click on the link is
    // accepted here and goes no further.
    if (event->button() != Qt::LeftButton || !LinkRect().contains(event->position().toPoint())) {
        CSettingsPage::mousePressEvent(event);
        return;
    }
    event->accept();
    OpenWebSitePageOrSay(kLanguagePagePath, "The page about language files");
}

// The name is the same as the object name set in the constructor; a change to one should consider
// the other.
void CColorMasterPage::Register() {
    RegisterSettingsPage("Appearance",
                         [](QWidget* parent) { return new CColorMasterPage(parent); });
}
