/*
 * Lays out three radio buttons and a list of candidates, then turns the user's pick into a
 * ResumeChoice when OK is pressed. The dialog keeps its own copy of the question, because OnOk
 * looks up the picked row and the browse folder there long after the constructor returned. The
 * choice starts as Cancelled and is replaced just before the dialog is accepted, so a rejected
 * dialog still reports Cancelled.
 */
#include "transfers/windows/ResumeDlg.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "core/IncompleteName.h"
#include "core/LanguageTable.h"
#include "mainwnd/windows/DialogUnits.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"

using mainwnd::PlaceInDialogUnits;

namespace {

constexpr int kSlotTitle = 3200;
constexpr int kSlotIntro = 3201;
constexpr int kSlotFrom = 3202;
constexpr int kSlotQuestion = 3203;
constexpr int kSlotNewFile = 3204;
constexpr int kSlotBrowse = 3205;
constexpr int kSlotResume = 3206;
constexpr int kSlotListHint = 3207;
constexpr int kSlotOk = 3208;
constexpr int kSlotCancel = 3209;

QLabel* Label(QWidget* parent, const QString& text, int x, int y, int width, int height) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    PlaceInDialogUnits(label, x, y, width, height);
    return label;
}

}  // namespace

CResumeDlg::CResumeDlg(const ResumeQuestion& question, QWidget* parent)
    : QDialog(parent), m_question(question) {
    setWindowTitle(ui::LangQText(kSlotTitle));
    mainwnd::SizeInDialogUnits(this, 300, 214);

    Label(this, ui::LangQText(kSlotIntro), 7, 7, 286, 10);
    // The cleaned name is for display only; the stored question keeps the name as it was given.
    m_fileName = Label(this, ui::ToQString(GetPathFileName(CleanIncompleteName(question.fileName))),
                       7, 19, 286, 10);
    m_fileName->setFont(ui::ProgramDynFont());
    m_from = Label(this, ui::ToQString(question.fromText), 7, 31, 286, 10);
    m_from->setFont(ui::ProgramDynFont());
    Label(this, ui::LangQText(kSlotFrom), 7, 45, 286, 10);
    Label(this, ui::LangQText(kSlotQuestion), 7, 57, 286, 10);

    // The three radio buttons share one parent, so Qt keeps them exclusive: checking one clears
    // the others. The constructor's last statement checks the first choice, and OnOk can therefore
    // take "neither of the other two" as a new file.
    m_newFile = new QRadioButton(ui::LangQText(kSlotNewFile), this);
    PlaceInDialogUnits(m_newFile, 7, 71, 286, 10);
    m_browse = new QRadioButton(ui::LangQText(kSlotBrowse), this);
    PlaceInDialogUnits(m_browse, 7, 84, 286, 10);
    m_resume = new QRadioButton(ui::LangQText(kSlotResume), this);
    PlaceInDialogUnits(m_resume, 7, 97, 286, 10);

    m_list = new QListWidget(this);
    PlaceInDialogUnits(m_list, 17, 110, 276, 64);
    m_list->setFont(ui::ProgramDynFont());
    for (size_t i = 0; i < question.candidates.size(); ++i) {
        auto* item =
            new QListWidgetItem(ui::ToQString(ResumeCandidateLine(question.candidates[i])));
        // The row carries its index into the candidates, which OnOk uses to find the path: the
        // third line holds 2.
        item->setData(Qt::UserRole, static_cast<qulonglong>(i));
        m_list->addItem(item);
    }
    // Preselecting the first row emits no itemClicked, so it does not switch the radio buttons by
    // itself.
    if (m_list->count() > 0) m_list->setCurrentRow(0);
    // Picking a line means resuming from it.
    connect(m_list, &QListWidget::itemClicked, this, [this] { m_resume->setChecked(true); });
    Label(this, ui::LangQText(kSlotListHint), 7, 177, 286, 10);

    m_ok = new QPushButton(ui::LangQText(kSlotOk), this);
    m_ok->setDefault(true);
    PlaceInDialogUnits(m_ok, 188, 192, 50, 15);
    m_cancel = new QPushButton(ui::LangQText(kSlotCancel), this);
    PlaceInDialogUnits(m_cancel, 243, 192, 50, 15);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    (PrefersResume(question.candidates) ? m_resume : m_newFile)->setChecked(true);
}

CResumeDlg::~CResumeDlg() = default;

// An early return leaves the dialog open with the choice unchanged, so the user can correct the
// pick or cancel.
void CResumeDlg::OnOk() {
    if (m_resume->isChecked()) {
        QListWidgetItem* item = m_list->currentItem();
        // A list can have a current item that is not selected; both are required, otherwise the
        // user is told to choose.
        if (!item || !item->isSelected()) {
            ui::Prompts().Message(this, ui::ToBytes(windowTitle()), kChooseText,
                                  ui::PromptIcon::Information, ui::PromptButtons::Ok);
            return;
        }
        const size_t index = item->data(Qt::UserRole).toULongLong();
        if (index >= m_question.candidates.size()) return;
        m_choice = {ResumeChoice::Kind::Listed, m_question.candidates[index].path};
    } else if (m_browse->isChecked()) {
        const std::optional<std::string> chosen =
            ui::Prompts().OpenFileName(this, kBrowseTitle, m_question.incomingFolder, "");
        // Backing out of the file chooser returns to this dialog and does not cancel the download
        // question.
        if (!chosen) return;
        m_choice = {ResumeChoice::Kind::Browsed, *chosen};
    } else {
        m_choice = {ResumeChoice::Kind::NewFile, {}};
    }
    accept();
}
