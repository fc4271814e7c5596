#include "library/windows/LibraryIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include "library/LibraryCommands.h"
#include "ui/windows/ListIcons.h"
#include "ui/windows/QtCanvas.h"

extern const unsigned char g_fileIcon_audio[];
extern const unsigned long g_fileIcon_audio_size;
extern const unsigned char g_fileIcon_video[];
extern const unsigned long g_fileIcon_video_size;
extern const unsigned char g_fileIcon_image[];
extern const unsigned long g_fileIcon_image_size;
extern const unsigned char g_fileIcon_text[];
extern const unsigned long g_fileIcon_text_size;
extern const unsigned char g_fileIcon_file[];
extern const unsigned long g_fileIcon_file_size;

namespace {

// The share boxes: greyed where the choice is not the row's own (a file following its folder,
// a filetype not included).
QIcon ShareBox(bool checked, bool grey) {
    return ui::CheckBoxIcon(checked, !grey);
}

QIcon XpmIcon(const unsigned char* data, unsigned long size) {
    QPixmap pixmap;
    pixmap.loadFromData(data, static_cast<uint>(size), "XPM");
    return QIcon(pixmap);
}

}  // namespace

void RegisterLibraryIcons() {
    using ui::SetProgramIcon;
    SetProgramIcon(465, ShareBox(false, true));  // a file as its folder says: not shared
    SetProgramIcon(466, ShareBox(true, true));   // ... shared
    SetProgramIcon(kIconFiletypeShared, ShareBox(true, false));
    SetProgramIcon(kIconFiletypeNotShared, ShareBox(false, false));
    SetProgramIcon(kIconFiletypeSharedGrey, ShareBox(true, true));
    SetProgramIcon(kIconFiletypeNotSharedGrey, ShareBox(false, true));
    SetProgramIcon(kIconFolderFiletypeShared, ShareBox(true, false));
    SetProgramIcon(kIconFolderFiletypeNotShared, ShareBox(false, false));
    const auto styleIcon = [](QStyle::StandardPixmap pixmap) {
        return [pixmap] { return QApplication::style()->standardIcon(pixmap); };
    };
    SetProgramIcon(kIconFolderOpen, styleIcon(QStyle::SP_DirOpenIcon));
    SetProgramIcon(kIconFolderClosed, styleIcon(QStyle::SP_DirClosedIcon));
    SetProgramIcon(kIconLibraryPanel, styleIcon(QStyle::SP_DirIcon));
    SetProgramIcon(kIconAddFolder, styleIcon(QStyle::SP_FileDialogNewFolder));
    SetProgramIcon(kIconLibEmpty, styleIcon(QStyle::SP_MessageBoxInformation));
    SetProgramIcon(kIconDeleteFiles, styleIcon(QStyle::SP_TrashIcon));
    SetProgramIcon(kIconScanForMedia, styleIcon(QStyle::SP_DriveHDIcon));
    ui::SetFallbackFileIcon("audio", XpmIcon(g_fileIcon_audio, g_fileIcon_audio_size));
    ui::SetFallbackFileIcon("video", XpmIcon(g_fileIcon_video, g_fileIcon_video_size));
    ui::SetFallbackFileIcon("image", XpmIcon(g_fileIcon_image, g_fileIcon_image_size));
    ui::SetFallbackFileIcon("text", XpmIcon(g_fileIcon_text, g_fileIcon_text_size));
    ui::SetFallbackFileIcon("", XpmIcon(g_fileIcon_file, g_fileIcon_file_size));
}

QIcon LibraryIcon(uint32_t id) {
    return ui::ProgramIcon(id);
}
