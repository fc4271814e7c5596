#pragma once
// Where the windows of other subsystems plug into the panel manager: each kind registers the
// constructor of its window class here at start-up. The panel manager constructs a window only
// through these, then creates it through the window's base or its role; a kind whose maker is
// not set opens nothing.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class CBannerStrip;
class CDockWnd;
class CFloatWnd;
class IOpenNapTab;

struct CWindowMakers {
    using DockedMaker = std::function<CDockWnd*()>;
    using FloatMaker = std::function<CFloatWnd*()>;

    // Docked panels. The first four are created by the panel manager with CDockWnd::CreatePanel,
    // the others through their role.
    DockedMaker serversWnd;
    DockedMaker sharedFilesWnd;
    DockedMaker transferWnd;
    DockedMaker bandwidthWnd;
    DockedMaker hotlistWnd;      // ISimpleWndRole
    DockedMaker channelListWnd;  // IChannelListWndRole
    DockedMaker channelWnd;      // IChannelWndRole
    DockedMaker searchWnd;       // ISearchWndRole
    // The Networks window's OpenNap tab, made new (unparented) for each window.
    std::function<IOpenNapTab*()> openNapServersPane;

    // Floating windows, created through their role.
    FloatMaker whoisWnd;              // IWhoisWndRole
    FloatMaker browseWnd;             // IBrowseWndRole
    FloatMaker sendMessageWnd;        // ISendMessageWndRole
    FloatMaker privateChatWnd;        // IPrivateChatWndRole
    FloatMaker incomingMessageWnd;    // IIncomingMessageWndRole
    FloatMaker ignoreWnd;             // ISimpleWndRole
    FloatMaker settingsWnd;           // ISettingsWndRole
    FloatMaker openNapMessagesWnd;    // IServerMessagesWndRole
    FloatMaker autoResponderWnd;      // ISimpleWndRole
    FloatMaker aboutWnd;              // ISimpleWndRole
    FloatMaker libraryAddFolderWnd;   // ILibraryAddFolderWndRole
    FloatMaker libraryPickFolderWnd;  // ILibraryPickFolderWndRole
    FloatMaker deleteFilesWnd;        // ISimpleWndRole
    FloatMaker libEmptyWnd;           // ISimpleWndRole
    FloatMaker libraryScanWnd;        // ISimpleWndRole

    // The banner strip of the main window's bar, a child of parent; without a maker the strip
    // stays plain.
    std::function<CBannerStrip*(QWidget* parent)> banner;

    // The start-up command's modal dialogs. The setup wizard: true when it was finished. The
    // missing-folder dialog: the folder chosen with "Continue", none for "Exit".
    std::function<bool(QWidget* parent)> setupWizard;
    std::function<std::optional<std::string>(QWidget* parent, const std::string& path)>
        folderMissing;
};

CWindowMakers& WindowMakers();
