#include "settings/windows/SettingsPage.h"

#include <QKeyEvent>
#include <map>

#include "mainwnd/windows/DialogUnits.h"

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
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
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
