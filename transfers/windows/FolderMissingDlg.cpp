/*
 * Shows a fixed-layout modal dialog that lets the user type or browse for another folder. The
 * browse step writes into the same edit line that Folder() reads, so that text is the only state
 * passed from the buttons to the caller. Ask builds the dialog on the stack, runs it and turns the
 * way it ended into a folder or none; Register has to run before the start-up can reach Ask
 * through the window makers.
 */
#include "transfers/windows/FolderMissingDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/DesktopOpen.h"
#include "core/LanguageTable.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/WindowMakers.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"

using mainwnd::PlaceInDialogUnits;

namespace {

constexpr int kTextQuestion = 3500;
constexpr int kTextGroup = 3501;
constexpr int kTextBrowse = 3502;
constexpr int kTextHelp = 3503;
constexpr int kTextContinue = 3504;
constexpr int kTextExit = 3505;
constexpr int kTextChooseFolder = 3506;

}  // namespace

// The buttons and the edit line are children of the dialog, so Qt deletes them with it. Their
// order of creation is also the Tab order: folder, browse, help, continue, exit.
CFolderMissingDlg::CFolderMissingDlg(QWidget* parent, const std::string& path)
    : QDialog(parent),
      m_folder(new QLineEdit(this)),
      m_browse(new QPushButton(ui::LangQText(kTextBrowse), this)),
      m_help(new QPushButton(ui::LangQText(kTextHelp), this)),
      m_continue(new QPushButton(ui::LangQText(kTextContinue), this)),
      m_exit(new QPushButton(ui::LangQText(kTextExit), this)) {
    setWindowTitle(QStringLiteral("Tulgo"));
    setFont(ui::ProgramNormalFont());
    mainwnd::SizeInDialogUnits(this, 262, 106);

    auto* question = new QLabel(ui::LangQText(kTextQuestion), this);
    question->setWordWrap(true);
    PlaceInDialogUnits(question, 7, 7, 248, 20);

    auto* group = new QGroupBox(ui::LangQText(kTextGroup), this);
    // The box spans 31 to 73 units from the top. Only the edit line and the browse button lie
    // inside it; the bottom row starts at 83 and needs no raising.
    PlaceInDialogUnits(group, 7, 31, 248, 42);
    // The box was made after its contents: they go back on top of it.
    m_folder->raise();
    m_browse->raise();
    m_folder->setFont(ui::ProgramDynFont());
    m_folder->setText(ui::ToQString(path));
    PlaceInDialogUnits(m_folder, 14, 47, 180, 14);
    PlaceInDialogUnits(m_browse, 199, 46, 50, 16);

    PlaceInDialogUnits(m_help, 7, 83, 50, 16);
    PlaceInDialogUnits(m_continue, 150, 83, 50, 16);
    PlaceInDialogUnits(m_exit, 205, 83, 50, 16);
    m_continue->setDefault(true);

    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_help, &QPushButton::clicked, this, [this] { OnHelp(); });
    connect(m_continue, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
}

std::string CFolderMissingDlg::Folder() const {
    return ui::ToBytes(m_folder->text());
}

void CFolderMissingDlg::OnBrowse() {
    // The chooser starts from the text as edited so far, not from the path the dialog was opened
    // with.
    std::optional<std::string> chosen = ui::Prompts().FolderName(this, LangText(kTextChooseFolder),
                                                                 ui::FolderChooserStart(Folder()));
    // A cancelled chooser or an empty result leaves the typed text alone.
    if (chosen && !chosen->empty()) m_folder->setText(ui::ToQString(*chosen));
}

void CFolderMissingDlg::OnHelp() {
    // Only an http(s) address of the configured web site is ever opened.
    OpenWebSitePageOrSay(kFolderMissingHelpPage, "The help page");
}

std::optional<std::string> CFolderMissingDlg::Ask(QWidget* parent, const std::string& path) {
    CFolderMissingDlg dialog(parent, path);
    // Escape and the title bar's close button reject the dialog too, so they count as Exit. An
    // emptied edit line confirmed with Continue is different: it gives an empty string, not none.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Folder();
}

void CFolderMissingDlg::Register() {
    WindowMakers().folderMissing = &CFolderMissingDlg::Ask;
}
