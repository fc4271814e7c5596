/*
 * Asks, when the library is empty, how it should be filled, and opens the window for the chosen
 * way. CreateWnd lays out two radio buttons, Continue and Cancel; the heading and the icon are
 * painted, not widgets. Only OnContinue reads the choice, from m_scan alone, since the manual
 * choice is simply the other case. Both buttons end by closing the window.
 */
#include "library/windows/LibEmptyWnd.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include "core/ItemInterfaces.h"
#include "core/LanguageTable.h"
#include "core/Services.h"
#include "library/windows/LibraryIcons.h"
#include "mainwnd/windows/DialogUnits.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr int kTextEmptyTitle = 2262;
constexpr int kTextEmpty = 2263;
constexpr int kTextScan = 2260;
constexpr int kTextManual = 2261;
constexpr int kTextContinue = 11108;
constexpr int kTextEmptyCancel = 11101;

// The text of a choice that wraps; a click on it chooses.
class CChoiceText final : public QLabel {
  public:
    CChoiceText(const QString& text, QRadioButton* choice, QWidget* parent)
        : QLabel(text, parent), m_choice(choice) {
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

  protected:
    // Stands in for the click a radio button's own text would take. Any mouse button chooses, and
    // a repeated click changes nothing.
    void mousePressEvent(QMouseEvent*) override { m_choice->setChecked(true); }

  private:
    // Not owned: the button belongs to the window, as this label does.
    QRadioButton* m_choice;
};

}  // namespace

CLibEmptyWnd::CLibEmptyWnd() : CFloatWnd("LibEmpty") {}

bool CLibEmptyWnd::CreateWnd() {
    auto* next = new QPushButton(ui::ToQString(LangText(kTextContinue)), this);
    next->setProperty("controlId", kIdContinue);
    next->setDefault(true);
    mainwnd::PlaceInDialogUnits(next, 138, 74, 50, 14);
    connect(next, &QPushButton::clicked, this, &CLibEmptyWnd::OnContinue);
    auto* cancel = new QPushButton(ui::ToQString(LangText(kTextEmptyCancel)), this);
    cancel->setProperty("controlId", kIdCancel);
    mainwnd::PlaceInDialogUnits(cancel, 192, 74, 50, 14);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    // A button group is exclusive by default, so checking one choice, also from the label's click,
    // clears the other.
    auto* group = new QButtonGroup(this);
    // The first choice takes two lines: its text is a label beside the button.
    m_scan = new QRadioButton(this);
    m_scan->setObjectName(QStringLiteral("autoScan"));
    m_scan->setProperty("controlId", kIdScan);
    mainwnd::PlaceInDialogUnits(m_scan, 45, 29, 12, 10);
    // Made after m_scan because it keeps that pointer. It starts at 57, where the 12-unit button
    // at 45 ends, and its two lines end at 48, just above the second choice at 52.
    auto* scanText = new CChoiceText(ui::ToQString(LangText(kTextScan)), m_scan, this);
    mainwnd::PlaceInDialogUnits(scanText, 57, 29, 164, 19);
    m_manual = new QRadioButton(ui::ToQString(LangText(kTextManual)), this);
    m_manual->setProperty("controlId", kIdManual);
    mainwnd::PlaceInDialogUnits(m_manual, 45, 52, 176, 10);
    group->addButton(m_scan);
    group->addButton(m_manual);
    // One choice is checked from the start, so Continue has an answer even if the user touches
    // neither.
    m_manual->setChecked(true);
    return CreateFloat(QSize(ui::DialogUnitsX(249), ui::DialogUnitsY(95)),
                       LangText(kTextEmptyTitle), LibraryIcon(kIconLibEmpty));
}

void CLibEmptyWnd::OnContinue() {
    // Without a main window host nothing is opened, but the window still closes.
    if (IWindowHost* host = services().mainWindowHost) {
        if (m_scan->isChecked())
            host->OpenNamedWindow("LibraryScanFiles", "");
        else
            host->OpenNamedWindow("LibraryAddFolder", "\x01");
    }
    close();
}

void CLibEmptyWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
    // The icon's place scales with the dialog units, but its size stays at 32 by 32.
    LibraryIcon(kIconLibEmpty)
        .paint(&painter, QRect(ui::DialogUnitsX(8), ui::DialogUnitsY(7), 32, 32));
    painter.setFont(ui::ProgramNormalFont());
    painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
    painter.drawText(mainwnd::DialogUnitsRect(QRect(38, 11, 192, 10)),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ui::ToQString(LangText(kTextEmpty)));
}
