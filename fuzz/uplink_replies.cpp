// A reply frame as a primary may send it, to the uplink's dispatcher: whatever it delivers lies
// inside the payload, every text ends with a NUL inside the payload and keeps to its limit, and
// nothing is read past the payload's end (it is copied to a buffer of exactly its size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "fuzz/FuzzFolder.h"
#include "fuzz/FuzzMessage.h"
#include "net/BrowseEntry.h"
#include "net/MasterDelivery.h"
#include "net/SearchResult.h"
#include "net/SocketManager.h"
#include "peernet/HostCache.h"
#include "peernet/PeerMessages.h"
#include "peernet/PrimaryUplink.h"
#include "tests/support/NullServices.h"
#include "transfers/TransferServices.h"

namespace {

// Bounds of the payload of the current run, with g_end one past its last byte. The entry point
// sets both before Dispatch, and the checks called from the callbacks compare raw pointers with
// them.
const uint8_t* g_begin = nullptr;
const uint8_t* g_end = nullptr;

// A text handed on from the payload: inside it, its NUL too, and within its limit.
void CheckText(std::string_view text, size_t limit) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    if (text.size() > limit) abort();
    // The bounds come first, since the last test reads the byte after the text. That byte must lie
    // before g_end too: in a payload of 10 bytes a 3-byte text at offset 6 has its NUL at 9 and
    // passes, while at offset 7 its NUL would be at 10 and the run aborts. An empty text must
    // still point into the payload at a NUL.
    if (p < g_begin || p + text.size() >= g_end || p[text.size()] != 0) abort();
}
// A run of bytes needs no NUL, so p may equal g_end when n is 0. The length is compared with what
// is left rather than added to p, so a huge n cannot wrap the pointer round.
void CheckBytes(const uint8_t* p, size_t n) {
    if (p < g_begin || p > g_end || n > static_cast<size_t>(g_end - p)) abort();
}

using peermsg::kNetworkText;
using peermsg::kPathText;
using peermsg::kUserIdText;
// A payload of exactly this length is still dispatched; a longer input is dropped, not cut.
constexpr size_t kMaxPayload = 3999;

// The uplink's owner for these runs: its questions get fixed answers, and the callbacks that
// receive pointers into the payload check the range before returning. Nothing is kept from a
// callback, so no pointer outlives the payload here.
class Host : public IUplinkHost, public IHostCacheOwner {
  public:
    std::string GetScreenName() const override { return "fuzzer123"; }
    uint16_t ConnectionType() const override { return 8; }
    uint16_t TcpListenPort() const override { return 6699; }
    std::string AvailabilityText() const override { return "9003 3 of 3 available"; }
    CHostCache& HostCache() override { return cache; }
    void SetUserIdSuffix(uint16_t) override {}
    void MakeSearchResult(const uint8_t* datagram, size_t length, uint32_t, uint16_t,
                          uint32_t) override {
        CheckBytes(datagram, length);
    }
    void MakeBrowseEntry(const uint8_t* data, size_t length, std::string_view network,
                         std::string_view user) override {
        CheckBytes(data, length);
        CheckText(network, kNetworkText);
        CheckText(user, kUserIdText);
    }
    // The id comes without a length, so its full fixed size must lie in the payload. Each id gets
    // the same number, 1.
    uint32_t RememberMessageId(const uint8_t* id) override {
        CheckBytes(id, peermsg::kMessageIdSize);
        return 1;
    }
    void OnUplinkStatusChanged() override {}
    bool IsPrimary() const override { return false; }
    void SendDatagram(int, uint32_t, uint16_t, const uint8_t*, size_t) override {}
    bool LinkBusyWithCacheHost() const override { return false; }
    void SendHostAnnouncement(const uint8_t*, size_t) override {}

    // The host passes itself as owner while it is still being built. Its bases are complete by
    // then, but the cache is not, so HostCache() must not be used before this constructor returns.
    CHostCache cache{*this};
};

// Receives the messages made from a reply and holds each text to the limit of its kind. The
// message structs are only looked at during the call.
class Delivery : public NullMasterDelivery {
  public:
    void DeliverBrowseResult(const UserRef& from, std::unique_ptr<BrowseEntry>) override {
        CheckText(from.network, kNetworkText);
        CheckText(from.user, kUserIdText);
    }
    void Deliver(const ReceivedMessage& m) override {
        CheckText(m.network, kNetworkText);
        CheckText(m.user, kUserIdText);
        CheckText(m.text, peermsg::kMessageText);
    }
    void Deliver(const SendMessageResult& m) override {
        CheckText(m.network, kNetworkText);
        CheckText(m.user, kUserIdText);
        // The reply text is held to the limit of a network text, not to that of a message.
        CheckText(m.reply, kNetworkText);
    }
    void Deliver(const WhoisReport& m) override {
        CheckText(m.network, kNetworkText);
        CheckText(m.user, kUserIdText);
    }
    size_t Deliver(const ChannelListRow& m) override {
        CheckText(m.channel, 61);
        // The topic is dereferenced on the next line, so a row without one must end the run here.
        // An empty topic is fine as long as its NUL is in the payload.
        if (!m.topic) abort();
        CheckText(*m.topic, 250);
        // Both counts may reach 600; 601 in either aborts.
        if (m.userCount > 600 || m.userLimit > 600) abort();
        return 0;
    }
};

// Receives the transfer replies. Those about one file share the check in Head; the ones that also
// carry the user's own name check it separately, and a rename has no path and so checks its two
// names directly.
class Transfers : public NullTransferManager {
  public:
    std::string UploadSlotsText() const override { return "9003"; }
    void AdmitUploadRequest(std::string_view network, std::string_view user, uint16_t,
                            std::string_view path, bool) override {
        Head(network, user, path);
    }
    void OnDownloadAccepted(const DownloadAccepted& a) override {
        Head(a.reply.network, a.reply.user, a.reply.path);
        CheckText(a.ownUser, kUserIdText);
    }
    void OnDownloadBusy(const DownloadBusy& b) override {
        Head(b.reply.network, b.reply.user, b.reply.path);
    }
    void OnDownloadRemotelyQueued(const DownloadRemotelyQueued& q) override {
        Head(q.reply.network, q.reply.user, q.reply.path);
    }
    void OnDownloadUnavailable(const DownloadReply& r) override { Head(r.network, r.user, r.path); }
    void OnUploadPushRequest(std::string_view network, std::string_view user, std::string_view path,
                             uint32_t, uint16_t, std::string_view own) override {
        Head(network, user, path);
        CheckText(own, kUserIdText);
    }
    void OnUploadCancelledRemotely(std::string_view network, std::string_view user,
                                   std::string_view path) override {
        Head(network, user, path);
    }
    void OnPeerRenamed(std::string_view oldUser, std::string_view newUser, uint32_t,
                       uint16_t) override {
        CheckText(oldUser, kUserIdText);
        CheckText(newUser, kUserIdText);
    }

  private:
    // The three texts that say which transfer a reply is about, each with its own limit.
    static void Head(std::string_view network, std::string_view user, std::string_view path) {
        CheckText(network, kNetworkText);
        CheckText(user, kUserIdText);
        CheckText(path, kPathText);
    }
};

// The message types offered to FuzzMessageType for a run; a new reply type has to be added here to
// be among them.
constexpr uint16_t kReplyTypes[] = {
    peermsg::kPeerRenamed,     peermsg::kHostPush,         peermsg::kLoginAnswer,
    peermsg::kWhoisReply,      peermsg::kWhoisFailure,     peermsg::kMessageResult,
    peermsg::kIncomingMessage, peermsg::kSearchResult,     peermsg::kBrowseEntry,
    peermsg::kBrowseEnd,       peermsg::kBrowseFailure,    peermsg::kDownloadRefused,
    peermsg::kUploadCancelled, peermsg::kUploadRequest,    peermsg::kDownloadAccepted,
    peermsg::kDownloadQueued,  peermsg::kPushToDownloader, peermsg::kChannelListEntry,
    peermsg::kKeepalive,
};

// Everything the uplink needs, wired once. The uplink is held by pointer so that it can be built
// last, in the constructor's body: as a plain member it would be constructed before the services
// are set.
struct World {
    World() {
        g_programDir = FuzzFolder();
        services().settings = &settings;
        services().language = &language;
        language.LoadDefaults();
        settings.SetInt("!AllowLoopbackTargets", 1);
        services().socketManager = &manager;
        services().masterDelivery = &delivery;
        services().transferManager = &transfers;
        uplink = std::make_unique<CPrimaryUplink>(host);
    }
    CSettingsStore settings;
    CLanguageTable language;
    CSocketManager manager;
    Delivery delivery;
    Transfers transfers;
    Host host;
    std::unique_ptr<CPrimaryUplink> uplink;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first run and kept for the life of the process. The uplink, the settings and
    // the host cache are not reset between runs, so what one input leaves in them is still there
    // for the next.
    static World* world = new World;
    uint16_t type;
    size_t skip;
    // type and skip have no value until this returns true. The subtraction below is unsigned, so
    // it relies on skip being no larger than size.
    if (!FuzzMessageType(data, size, kReplyTypes, type, skip)) return 0;
    const size_t length = size - skip;
    if (length > kMaxPayload) return 0;
    // Exactly the payload: a read past its end is caught.
    std::unique_ptr<uint8_t[]> payload(new uint8_t[length ? length : 1]);
    // An empty payload still gets a one-byte buffer, but g_end then equals g_begin: CheckText
    // aborts on any text, and CheckBytes accepts only zero bytes at that address.
    if (length) std::memcpy(payload.get(), data + skip, length);
    // Must be set before Dispatch, because the callbacks run their checks against these bounds.
    // The buffer is freed on return, so the pointers are stale until the next run sets them again.
    g_begin = payload.get();
    g_end = payload.get() + length;
    world->uplink->Dispatch(type, payload.get(), length);
    return 0;
}
