#pragma once
// What a network reports about a download this client asked another user for. The networks
// build these and the transfers take them; each names its fields, so no layer can hand them on
// in another order. The texts are views into the caller's message, valid for the call.
#include <cstdint>
#include <string_view>

// Which request a reply answers: the uploader's network text and user, and the file as it was
// asked for. Unavailable and network-offline replies carry nothing more.
struct DownloadReply {
    std::string_view network;
    std::string_view user;
    std::string_view path;
};

// The uploader accepted: the source connects to ip and port (ip network order), or asks for a
// push when the port is 0. ownUser is the name the uploader knows this client by.
struct DownloadAccepted {
    DownloadReply reply;
    uint32_t ip = 0;
    uint16_t port = 0;
    std::string_view ownUser;
};

// The uploader has no slot now.
struct DownloadBusy {
    static constexpr uint32_t kPositionUnknown = UINT32_MAX;

    DownloadReply reply;
    bool queueable = false;
    // The place in the uploader's queue; kPositionUnknown when the uploader did not say.
    uint32_t position = 0;

    // The place as the sources keep it: negative when unknown (as is any number past INT32_MAX
    // a peer sends).
    int32_t SignedPosition() const { return static_cast<int32_t>(position); }
};

// The uploader put the request in its queue at this place (0: not queued after all).
struct DownloadRemotelyQueued {
    DownloadReply reply;
    uint32_t position = 0;
};
