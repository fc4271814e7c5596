#pragma once
// The window layer's global objects of one client, made after the Qt application and the
// Qt-free stack: the colour store, the notice box, the message boxes of the layers without Qt,
// the resume chooser and the notification sound, registered in services(), and every window
// kind's maker. The client (RunClient) and bin/tulgo_node_gui make the same, so both open the
// same windows.
#include "mainwnd/windows/UserNoticeBox.h"
#include "transfers/windows/ResumeDlgChooser.h"
#include "ui/ColorMaster.h"
#include "ui/windows/DesktopSound.h"
#include "ui/windows/QtMessagePrompts.h"

class CClientWindows {
  public:
    CClientWindows();
    ~CClientWindows();
    CClientWindows(const CClientWindows&) = delete;
    CClientWindows& operator=(const CClientWindows&) = delete;

    CColorMaster colors;
    CUserNoticeBox notices;
    ui::CQtMessagePrompts messagePrompts;
    CResumeDlgChooser resumeChooser;
    CDesktopSound sound;
};
