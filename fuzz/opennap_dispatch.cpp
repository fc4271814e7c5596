// A packet as a hostile server may send it, to a logged-in session's dispatcher with nothing
// connected: whatever it hands on keeps to the field limits, the texts views show carry no
// control bytes, and an upload request reaches the transfers only for a share name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "fuzz/FuzzFolder.h"
#include "fuzz/FuzzMessage.h"
#include "net/BrowseEntry.h"
#include "net/MasterDelivery.h"
#include "net/SearchResult.h"
#include "net/SocketManager.h"
#include "opennap/OpenNapGroupLink.h"
#include "opennap/OpenNapServer.h"
#include "tests/support/NullServices.h"
#include "transfers/TransferServices.h"

namespace {

// Aborts rather than asserting, so a broken rule ends the run even in a build with NDEBUG set.
void Check(bool ok) {
    if (!ok) abort();
}
// Only the length is held here: a name may contain control bytes and still pass. Callers that need
// printable text use Shown instead.
void Name(std::string_view text, size_t limit = 61) {
    Check(text.size() <= limit);
}
// A text a view shows.
void Shown(std::string_view text, size_t limit) {
    Check(text.size() <= limit);
    // The cast matters where char is signed: a byte such as 0xE9 would otherwise compare as
    // negative and be taken for a control byte.
    for (char c : text) Check(static_cast<unsigned char>(c) >= 32);
}
void File(std::string_view path) {
    Check(path.size() <= 900);
}

// Stands in for the receiving side of the views. The overrides check the text they are handed and
// store nothing, so a broken limit aborts inside the very OnMessage or Maintain call that caused
// it.
class Delivery : public NullMasterDelivery {
  public:
    void DeliverSearchResult(uint32_t, std::unique_ptr<SearchResult> r) override {
        if (!r) return;
        File(r->path);
        Name(r->user);
    }
    void DeliverBrowseResult(const UserRef& from, std::unique_ptr<BrowseEntry> e) override {
        Name(from.user);
        // The entry may be null; then only the user name is there to check.
        if (e) File(e->path);
    }
    void Deliver(const ReceivedMessage& m) override {
        Name(m.user);
        Shown(m.text, 900);
    }
    void Deliver(const WhoisReport& m) override {
        Name(m.user);
        Check(m.report.size() < 4096);
    }
    size_t Deliver(const ChannelListRow& m) override {
        Name(m.channel);
        if (m.topic) Shown(*m.topic, 250);
        return 0;
    }
    void OnChannelJoined(const ChannelRef& c, std::optional<std::string_view>) override {
        Name(c.channel);
    }
    void OnChannelParted(const ChannelParted& m) override {
        if (m.channel) Name(*m.channel);
    }
    void OnChannelUserEntry(const ChannelUser& u, const ChannelUserEntry&) override {
        Name(u.channel);
        Shown(u.user, 61);
    }
    void OnChannelUserParted(const ChannelUser& u, const ChannelUserPart&) override {
        Name(u.channel);
        Shown(u.user, 61);
    }
    void Deliver(const ChannelMessage& m) override {
        Name(m.channel);
        Shown(m.user, 61);
        Shown(m.text, 470);
    }
    void Deliver(const ChannelAction& m) override {
        Name(m.channel);
        Shown(m.user, 61);
        Shown(m.text, 470);
    }
    void Deliver(const ChannelTopic& m) override {
        Name(m.channel);
        Shown(m.topic, 250);
    }
    void Deliver(const ServerMessage& m) override { Shown(m.text, 2048); }
};

// Stands in for the transfers. An upload request gets the strict path check, because its path has
// to be a share name; replies, pushes and cancels are held to the length limits alone.
class Transfers : public NullTransferManager {
  public:
    void AdmitUploadRequest(std::string_view, std::string_view user, uint16_t,
                            std::string_view path, bool) override {
        Name(user);
        File(path);
        std::string_view name = path;
        // One leading drive prefix is dropped before the name is judged: "C:\Music\a.mp3" is
        // checked as "Music\a.mp3". Any other drive letter stays part of the first component.
        if (name.starts_with("C:\\") || name.starts_with("c:\\")) name.remove_prefix(3);
        // Tested after the prefix is gone, so a bare "C:\" fails as empty and "C:\\x" fails for
        // its second backslash.
        Check(!name.empty() && name[0] != '\\' && name[0] != '/');
        for (char c : name) Check(static_cast<unsigned char>(c) >= 32);
        // Walks the components between either kind of slash. For "a\..\b" the first cut is at 1
        // and gives "a", the next at 4 gives ".." and aborts. A component like "..a" passes, since
        // only an exact ".." is refused.
        for (size_t at = 0;;) {
            const size_t cut = name.find_first_of("\\/", at);
            // With no slash left, npos as the count takes the rest of the name, so the last
            // component is tested before the loop ends.
            Check(name.substr(at, cut == std::string_view::npos ? cut : cut - at) != "..");
            if (cut == std::string_view::npos) break;
            at = cut + 1;
        }
    }
    // The four download outcomes carry the same user and path, so they share this check.
    void Reply(const DownloadReply& r) {
        Name(r.user);
        File(r.path);
    }
    void OnDownloadAccepted(const DownloadAccepted& a) override { Reply(a.reply); }
    void OnDownloadBusy(const DownloadBusy& b) override { Reply(b.reply); }
    void OnDownloadRemotelyQueued(const DownloadRemotelyQueued& q) override { Reply(q.reply); }
    void OnDownloadUnavailable(const DownloadReply& r) override { Reply(r); }
    void OnUploadPushRequest(std::string_view, std::string_view user, std::string_view path,
                             uint32_t, uint16_t, std::string_view) override {
        Name(user);
        File(path);
    }
    void OnUploadCancelledRemotely(std::string_view, std::string_view user,
                                   std::string_view path) override {
        Name(user);
        File(path);
    }
};

class UserLists : public NullUserLists {
  public:
    void SetOnline(std::string_view, std::string_view user) override { Name(user); }
    void SetOffline(std::string_view, std::string_view user) override { Name(user); }
};

// A group with no other servers: nothing is connecting, logged in or reported online elsewhere, so
// the session's answers depend on its own state alone.
class Group : public IOpenNapGroupLink {
  public:
    void MoveServerToFront(COpenNapServer&) override {}
    int CountConnecting() const override { return 0; }
    void WaitForUser() override {}
    bool OtherLoggedIn(const COpenNapServer&) const override { return false; }
    bool ReportedOnlineElsewhere(const COpenNapServer&, std::string_view) const override {
        return false;
    }
};

// The message types handed to FuzzMessageType, which picks one of them from the input.
constexpr uint16_t kTypes[] = {0,   3,   201, 202, 204, 205, 206, 209, 210, 212, 213,
                               214, 401, 403, 404, 405, 406, 407, 408, 409, 410, 501,
                               604, 605, 607, 609, 617, 618, 620, 752, 824};

// The members exist before this body runs, and the services are filled in before the server is
// made, so the server never meets an unset one. The server is declared last because it refers to
// group and has to be destroyed before it.
struct World {
    World() {
        g_programDir = FuzzFolder();
        services().settings = &settings;
        services().language = &language;
        language.LoadDefaults();
        services().socketManager = &manager;
        services().masterDelivery = &delivery;
        services().transferManager = &transfers;
        services().userLists = &lists;
        server = std::make_unique<COpenNapServer>(group);
        OpenNapServerRecord record;
        record.group = "Fuzz";
        record.address = "host:8888";
        record.login = "fuzzer";
        server->SetRecord(record);
        // An array, not a literal, because OnMessage takes a writable char pointer.
        char login[] = "";
        server->Session().OnMessage(3, login, 0);
    }
    CSettingsStore settings;
    CLanguageTable language;
    CSocketManager manager;
    Delivery delivery;
    Transfers transfers;
    UserLists lists;
    Group group;
    std::unique_ptr<COpenNapServer> server;
};

}  // namespace

// The input names the message type (FuzzMessageType); the rest is the payload, at most what the
// socket takes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and kept for the whole process, so what one message changes in the
    // session is still there for the next. A failure may therefore need the earlier inputs to show
    // again.
    static World* world = new World;
    uint16_t type;
    size_t skip;
    if (!FuzzMessageType(data, size, kTypes, type, skip)) return 0;
    const size_t length = std::min<size_t>(size - skip, COpenNapSocket::kMaxPayloadIn);
    // The copy is writable and has a NUL just past its length, the form in which the packet socket
    // hands payloads to OnMessage.
    std::string payload(reinterpret_cast<const char*>(data + skip), length);
    world->server->Session().OnMessage(type, payload.data(), payload.size());
    // Run after each message, so that what it does with the state just left behind passes the same
    // checks.
    world->server->Maintain();
    return 0;
}
