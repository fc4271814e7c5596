/*
 * Shows a notice in the main window's message box, or in a modal prompt when that window is absent
 * or being destroyed.
 */
#include "mainwnd/windows/UserNoticeBox.h"

#include "core/LanguageTable.h"
#include "mainwnd/windows/MasterWnd.h"
#include "ui/windows/Prompts.h"

void CUserNoticeBox::ShowMessageBox(const std::string& text) {
    if (CMasterWnd* main = GetMainWnd(); main && !main->IsDestroying()) {
        main->ShowMessageBox(main, m_nextBoxId++, 0, "Tulgo", text, 235, 1, 1, 1, LangText(11100),
                             nullptr, nullptr);
        // After 0xFFFFFFFF the id wraps to 0 and restarts at 0x10000.
        if (m_nextBoxId == 0) m_nextBoxId = kFirstBoxId;
        return;
    }
    ui::Prompts().Message(nullptr, "Tulgo", text, ui::PromptIcon::Information,
                          ui::PromptButtons::Ok);
}
