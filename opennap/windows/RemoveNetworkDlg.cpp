/*
 * Builds a modal question with four buttons, each of which ends the dialog with its own Result.
 * The network flag picks the title and question texts, while the item is shown as given. Ask runs
 * the dialog on the stack and turns what exec returns into a Result, so its callers never hold the
 * dialog.
 */
#include "opennap/windows/RemoveNetworkDlg.h"

#include <QLabel>
#include <QPushButton>

#include "core/LanguageTable.h"
#include "mainwnd/windows/DialogUnits.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"

using mainwnd::PlaceInDialogUnits;

namespace {

constexpr int kTextNetworkTitle = 3700;
constexpr int kTextNetworkQuestion = 3701;
constexpr int kTextServerTitle = 3702;
constexpr int kTextServerQuestion = 3703;
constexpr int kTextYes = 3704;
constexpr int kTextYesToAll = 3705;
constexpr int kTextNo = 3706;
constexpr int kTextRemoveCancel = 3707;

QPushButton* MakeButton(QWidget* parent, int slot, const char* name) {
    auto* button = new QPushButton(ui::LangQText(slot), parent);
    button->setObjectName(QString::fromLatin1(name));
    // Without this a focused button in a QDialog takes over as the default; so Yes, made the
    // default below, stays the one.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

CRemoveNetworkDlg::CRemoveNetworkDlg(QWidget* parent, const std::string& item, bool network)
    : QDialog(parent),
      m_item(new QLabel(this)),
      m_yes(MakeButton(this, kTextYes, "yes")),
      m_yesToAll(MakeButton(this, kTextYesToAll, "yesToAll")),
      m_no(MakeButton(this, kTextNo, "no")),
      m_cancel(MakeButton(this, kTextRemoveCancel, "cancel")) {
    setWindowTitle(ui::LangQText(network ? kTextNetworkTitle : kTextServerTitle));
    mainwnd::SizeInDialogUnits(this, 242, 62);

    auto* question =
        new QLabel(ui::LangQText(network ? kTextNetworkQuestion : kTextServerQuestion), this);
    question->setWordWrap(true);
    PlaceInDialogUnits(question, 7, 7, 228, 10);

    // Names and addresses come from server lists of others: never read as markup.
    m_item->setTextFormat(Qt::PlainText);
    m_item->setText(ui::ToQString(item));
    PlaceInDialogUnits(m_item, 7, 20, 228, 12);
    m_item->setFont(ui::ProgramDynFont());

    PlaceInDialogUnits(m_yes, 7, 40, 53, 15);
    PlaceInDialogUnits(m_yesToAll, 65, 40, 53, 15);
    PlaceInDialogUnits(m_no, 123, 40, 53, 15);
    PlaceInDialogUnits(m_cancel, 182, 40, 53, 15);
    m_yes->setDefault(true);
    m_yes->setFocus();

    connect(m_yes, &QPushButton::clicked, this, [this] { done(kYes); });
    connect(m_yesToAll, &QPushButton::clicked, this, [this] { done(kYesToAll); });
    // kNo has the same number as QDialog::Accepted (1), so the outcome must be compared with
    // Result, not with Accepted.
    connect(m_no, &QPushButton::clicked, this, [this] { done(kNo); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(kCancel); });
}

CRemoveNetworkDlg::Result CRemoveNetworkDlg::Ask(QWidget* parent, const std::string& item,
                                                 bool network) {
    CRemoveNetworkDlg dialog(parent, item, network);
    const int result = dialog.exec();
    // Escape or closing rejects the dialog with 0, which is kCancel already; a number outside 0 to
    // 3 is also taken as kCancel, so nothing is removed on an unknown result.
    return result >= kCancel && result <= kYesToAll ? static_cast<Result>(result) : kCancel;
}
