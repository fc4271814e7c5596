/*
 * Gives the setup pages their common title, size and widgets. A page fills its layout through
 * AddText and AddButton, then calls FitTemplate last, since the size depends on what the layout
 * holds.
 */
#include "installer/windows/SetupPage.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace installer {
namespace {

constexpr int kTemplateWidth = 289;
constexpr int kTemplateHeight = 173;

// Dialog units of a font, as dialog templates count them: a quarter of the average width of
// the letters, an eighth of the line height.
QSize DialogUnits(const QFont& font, int x, int y) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The string has 52 letters, so dividing by 26 gives twice the average width, and adding 1
    // before halving rounds it. An advance of 390 gives 15, then 8, and 289 units become 578
    // pixels.
    const int baseWidth = (letters / 26 + 1) / 2;
    return {x * baseWidth / 4, y * metrics.height() / 8};
}

}  // namespace

CSetupPage::CSetupPage(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Tulgo Installer"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

void CSetupPage::FitTemplate() {
    const QSize size = DialogUnits(font(), kTemplateWidth, kTemplateHeight);
    setFixedSize(size.expandedTo(minimumSizeHint()));
}

QPushButton* CSetupPage::AddButton(QBoxLayout* row, const QString& text, const QString& name) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    // Otherwise a focused button would become the default; Enter is to press only the one a page
    // chooses.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

QLabel* CSetupPage::AddText(QBoxLayout* column, const QString& text) {
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    column->addWidget(label);
    return label;
}

}  // namespace installer
