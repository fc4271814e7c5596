/*
 * Fills the program's icon table with the pictures the library uses, from three sources: drawn
 * check boxes, the desktop style's standard icons and built-in XPM images. Registration stores
 * small functions instead of finished icons, so a picture is made when it is asked for.
 * LibraryIcon then reads the same table by number.
 */
#include "library/windows/LibraryIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include "library/LibraryCommands.h"
#include "ui/windows/ListIcons.h"
#include "ui/windows/QtCanvas.h"

// Unsized extern arrays have no sizeof here, so each image comes with its length in a separate
// variable.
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
    // CheckBoxIcon takes the opposite sense of grey, hence the negation.
    return ui::CheckBoxIcon(checked, !grey);
}

// If the data can't be read as XPM the pixmap stays null, and so does the icon made from it.
QIcon XpmIcon(const unsigned char* data, unsigned long size) {
    QPixmap pixmap;
    pixmap.loadFromData(data, static_cast<uint>(size), "XPM");
    return QIcon(pixmap);
}

}  // namespace

void RegisterLibraryIcons() {
    using ui::SetProgramIcon;
    // Made when first drawn: the library's windows are not open at start.
    const auto shareBox = [](bool checked, bool grey) {
        // Captured by value: the parameters are gone by the time the icon is made.
        return [checked, grey] { return ShareBox(checked, grey); };
    };
    SetProgramIcon(465, shareBox(false, true));  // a file as its folder says: not shared
    SetProgramIcon(466, shareBox(true, true));   // ... shared
    // The look follows from the two flags alone, so the folder filetype icons below repeat the
    // same boxes under their own numbers.
    SetProgramIcon(kIconFiletypeShared, shareBox(true, false));
    SetProgramIcon(kIconFiletypeNotShared, shareBox(false, false));
    SetProgramIcon(kIconFiletypeSharedGrey, shareBox(true, true));
    SetProgramIcon(kIconFiletypeNotSharedGrey, shareBox(false, true));
    SetProgramIcon(kIconFolderFiletypeShared, shareBox(true, false));
    SetProgramIcon(kIconFolderFiletypeNotShared, shareBox(false, false));
    const auto styleIcon = [](QStyle::StandardPixmap pixmap) {
        // The style is asked when this runs, not at registration, so the icon comes from the style
        // in force at that time.
        return [pixmap] { return QApplication::style()->standardIcon(pixmap); };
    };
    SetProgramIcon(kIconFolderOpen, styleIcon(QStyle::SP_DirOpenIcon));
    SetProgramIcon(kIconFolderClosed, styleIcon(QStyle::SP_DirClosedIcon));
    SetProgramIcon(kIconLibraryPanel, styleIcon(QStyle::SP_DirIcon));
    SetProgramIcon(kIconAddFolder, styleIcon(QStyle::SP_FileDialogNewFolder));
    SetProgramIcon(kIconLibEmpty, styleIcon(QStyle::SP_MessageBoxInformation));
    SetProgramIcon(kIconDeleteFiles, styleIcon(QStyle::SP_TrashIcon));
    SetProgramIcon(kIconScanForMedia, styleIcon(QStyle::SP_DriveHDIcon));
    const auto xpmIcon = [](const unsigned char* data, unsigned long size) {
        // Only the pointer and the length are kept. That holds because the arrays last as long as
        // the program.
        return [data, size] { return XpmIcon(data, size); };
    };
    ui::SetFallbackFileIcon("audio", xpmIcon(g_fileIcon_audio, g_fileIcon_audio_size));
    ui::SetFallbackFileIcon("video", xpmIcon(g_fileIcon_video, g_fileIcon_video_size));
    ui::SetFallbackFileIcon("image", xpmIcon(g_fileIcon_image, g_fileIcon_image_size));
    ui::SetFallbackFileIcon("text", xpmIcon(g_fileIcon_text, g_fileIcon_text_size));
    ui::SetFallbackFileIcon("", xpmIcon(g_fileIcon_file, g_fileIcon_file_size));
}

// Numbers set in RegisterLibraryIcons give their pictures only after it has run.
QIcon LibraryIcon(uint32_t id) {
    return ui::ProgramIcon(id);
}
