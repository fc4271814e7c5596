#pragma once
// The program's services: the one place every layer finds its collaborators. app/main.cpp fills
// it in start-up order and empties it in reverse; tests fill it through ServicesFixture
// (tests/support/ServicesFixture.h). A member is null while its service does not exist, and its
// users check that where the service may be missing.
//
// The structure spans the layers but includes none of them: every member is a pointer to a
// forward-declared class, and code that calls a service includes that service's own header
// (which includes this one). So nothing below ui/ includes a header above it.

class CSettingsStore;
class CLanguageTable;
class CTulgoApp;
class CSocketManager;
class CNetworkManager;
class CIncomingConnections;
class IBandwidthThrottle;
class IBandwidthMonitor;
class IUserNotice;
class IMasterDelivery;
class IPeerNetControl;
class IPeerDatagramSocket;
class IOpenNapControl;
class IPeerBandwidth;
class ITransferManager;
class IChannelManager;
class IIncomingFolder;
class ITransferUserActions;
class IUserLists;
class IWindowHost;
class CColorMaster;
class CFindFileWorker;
class CMediaInfoWorker;
class IMasterWndHost;
class IMessagePrompts;
class IResumeChooser;
class INotificationSound;
namespace ui {
class IPrompts;
}

struct Services {
    // core/
    CSettingsStore* settings = nullptr;
    CLanguageTable* language = nullptr;
    CTulgoApp* app = nullptr;  // the application object, while it lives

    // net/
    CNetworkManager* networkManager = nullptr;
    CSocketManager* socketManager = nullptr;
    CIncomingConnections* incomingConnections = nullptr;
    IBandwidthThrottle* bandwidthThrottle = nullptr;  // none: nothing is throttled
    IBandwidthMonitor* bandwidthMonitor = nullptr;    // none: nothing is counted
    IUserNotice* userNotice = nullptr;                // none: a notice goes nowhere
    IMasterDelivery* masterDelivery = nullptr;  // the main window's deliveries, while it lives

    // The networks' parts that the layers above call, registered by the networks themselves.
    IPeerNetControl* peerNet = nullptr;
    IPeerBandwidth* peerBandwidth = nullptr;
    IOpenNapControl* openNap = nullptr;

    // library/: the two background workers, made with the client's stack
    CFindFileWorker* findFileWorker = nullptr;
    CMediaInfoWorker* mediaInfoWorker = nullptr;

    // peernet/ transfers/ chat/
    IPeerDatagramSocket* peerDatagramSocket = nullptr;
    ITransferManager* transferManager = nullptr;
    IIncomingFolder* incomingFolder = nullptr;
    ITransferUserActions* transferUserActions = nullptr;  // the main window's, while it lives
    IResumeChooser* resumeChooser = nullptr;              // none: the chooser's default answer
    IUserLists* userLists = nullptr;
    IChannelManager* channelManager = nullptr;

    // ui/ and the main window
    CColorMaster* colors = nullptr;
    ui::IPrompts* prompts = nullptr;            // none: Qt's own dialogs (ui::Prompts())
    IMessagePrompts* messagePrompts = nullptr;  // the boxes of the Qt-free layers; none: closed
    INotificationSound* notificationSound = nullptr;  // none: silence
    IMasterWndHost* masterWnd = nullptr;              // the main window, while it lives
    IWindowHost* mainWindowHost = nullptr;            // its IWindowHost, while it lives
};

// The program's one services structure. app/main.cpp fills and empties it; the main window and
// the networks register and unregister their own parts while they live; tests go through
// ServicesFixture.
Services& services();
