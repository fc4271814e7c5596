/*
 * Gives wizard pages a common size and a bottom row of Back, Next and Cancel buttons, leaving it
 * to the dialog to connect their clicks.
 */
#include "settings/windows/WizardPage.h"

#include <QPushButton>

#include "mainwnd/windows/DialogUnits.h"

namespace {

constexpr int kTextBack = 5000;
constexpr int kTextNext = 5001;
constexpr int kTextCancel = 5002;

constexpr int kButtonTop = 153;
constexpr int kWizardButtonWidth = 50;

}  // namespace

CWizardPage::CWizardPage(QWidget* parent, WizardPage kind, int backId)
    : CControlPage(parent), m_kind(kind) {
    mainwnd::SizeInDialogUnits(this, kWidth, kHeight);
    // Id 0 asks for a page without Back; Next and Cancel keep their places.
    if (backId != 0)
        m_back = AddButton(backId, kTextBack, "back", 124, kButtonTop, kWizardButtonWidth);
    m_next = AddButton(kNextId, kTextNext, "next", 178, kButtonTop, kWizardButtonWidth);
    m_cancel = AddButton(kCancelId, kTextCancel, "cancel", 236, kButtonTop, kWizardButtonWidth);
}
