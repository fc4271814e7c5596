#include "settings/windows/SettingsPage.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "mainwnd/roles/SettingsWndRole.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/PanelManager.h"
#include "ui/windows/QtText.h"

namespace {

std::map<std::string, SettingsPageMaker, std::less<>>& Makers() {
    static std::map<std::string, SettingsPageMaker, std::less<>> makers;
    return makers;
}

}  // namespace

CSettingsPage::CSettingsPage(QWidget* parent) : CControlPage(parent) {
    mainwnd::SizeInDialogUnits(this, kWidth, kHeight);
}

void CSettingsPage::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OnEnterKey();
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void CSettingsPage::OnFocusLoss(QWidget* control, std::function<void()> store) {
    m_focusLoss[control] = std::move(store);
    control->installEventFilter(this);
}

void CSettingsPage::LeaveFocusedControl() {
    QWidget* focus = QApplication::focusWidget();
    if (focus && isAncestorOf(focus)) focus->clearFocus();
}

bool CSettingsPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        auto it = m_focusLoss.find(watched);
        if (it != m_focusLoss.end()) it->second();
    }
    return CControlPage::eventFilter(watched, event);
}

void CSettingsPage::ShowSettingsPage(const std::string& key) {
    // The page is destroyed by the switch: not while its own button is still handling the click.
    QPointer<QWidget> window = this->window();
    QTimer::singleShot(0, window, [window, key] {
        if (auto* panels = dynamic_cast<CPanelManager*>(services().masterWnd)) {
            panels->ShowSettings(key);
        } else if (auto* settings = dynamic_cast<ISettingsWndRole*>(window.data())) {
            settings->ShowPage(key);
        }
    });
}

CSettingsStore* CSettingsPage::Settings() {
    return services().settings;
}

std::string CSettingsPage::TextOf(const QLineEdit* edit) {
    return ui::ToBytes(edit->text());
}

void CSettingsPage::SetTextOf(QLineEdit* edit, std::string_view text) {
    edit->setText(ui::ToQString(text));
}

void RegisterSettingsPage(std::string key, SettingsPageMaker maker) {
    Makers()[std::move(key)] = std::move(maker);
}

const SettingsPageMaker* FindSettingsPageMaker(std::string_view key) {
    auto it = Makers().find(key);
    return it == Makers().end() ? nullptr : &it->second;
}

void ClearSettingsPageMakers() {
    Makers().clear();
}
