/*
 * Keeps the hotlist, the ignore list and the private messages not read yet, and stores the first
 * two in scrambled files. Hotlist entries sit in a temporary, an online and an offline group; the
 * temporary one is never saved. A message that MayReceiveMessage lets in is queued on its sender's
 * entry, and a sender without one gets a temporary entry. Loading replays the file's records
 * through the same methods that add users at run time, with m_loading set so that they do not
 * save.
 */
#include "chat/UserLists.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/ByteReader.h"
#include "core/Codepage.h"
#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/NotificationSound.h"
#include "core/ScrambledFile.h"
#include "core/SettingsStore.h"
#include "net/MasterDelivery.h"
#include "net/Network.h"
#include "net/NetworkManager.h"
#include "platform/Clock.h"
#include "transfers/TransferServices.h"

namespace {

constexpr char kContactsFile[] = "contacts.dat";
constexpr char kIgnoreFile[] = "ignore.dat";
constexpr int kTextTemporaryHeader = 700;  // then online, offline

// The given reference decides which rule of SameUser applies. Both of its rules need names of
// one length, which rules out most entries at once.
bool Matches(std::string_view network, std::string_view user, std::string_view entryNetwork,
             std::string_view entryUser) {
    return user.size() == entryUser.size() && SameUser(network, entryNetwork, user, entryUser);
}

bool Matches(std::string_view network, std::string_view user, const HotlistEntry& e) {
    return Matches(network, user, e.network, e.user);
}

// A user name that ends in a peer-network user id suffix, "_" and five digits.
bool HasUserIdSuffix(std::string_view user) {
    // The size test comes first, so that counting six back from the end stays inside the name.
    // "_12345" passes, "ab_1234" does not.
    if (user.size() < 6 || user[user.size() - 6] != '_') return false;
    return std::all_of(user.end() - 5, user.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool HasControlByte(std::string_view text) {
    // The cast matters: where char is signed, bytes from 0x80 up would be negative and count as
    // control bytes.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// What the two files may keep: a network text of the peer network ("Tulgo " and its address) or
// of an OpenNap network ("[", its name, "]", maybe a server address) and a name, neither with a
// control byte. Anything else read from a file is damage.
bool IsStorableReference(std::string_view network, std::string_view user) {
    // The peer network's own text (any of its users by that name) or a user's, with its address.
    const bool peer = network == "Tulgo" || network.starts_with("Tulgo ");
    // The "]" may stand anywhere after the start, which leaves room for a server address behind
    // it.
    const bool openNap = network.starts_with('[') && network.find(']') != std::string_view::npos;
    // Refusing control bytes also refuses NUL, which ends a string in the files: a name with one
    // inside would shift all the fields after it.
    return (peer || openNap) && !user.empty() && user.size() <= CUserLists::kMaxStoredUser &&
           network.size() <= CUserLists::kMaxFileText && !HasControlByte(network) &&
           !HasControlByte(user);
}

// The strings of a file's records: each ends at its NUL and holds at most maxText bytes, and
// its first two are a user reference. False when the bytes do not all read as such records of
// `fields` strings after the version word; the records before the first that does not are read.
bool ReadRecords(std::string_view plain, uint32_t version, size_t fields, size_t maxText,
                 const std::function<void(const std::vector<std::string_view>&)>& record) {
    ByteReader r(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    // A file too short for the version word is refused like one with another version.
    if (r.U32Le() != version || !r.Ok()) return false;
    size_t at = r.Position();
    std::vector<std::string_view> strings;
    while (at < plain.size()) {
        // The strings are views into plain and the vector is used again for the next record, so
        // the callback has to copy what it keeps.
        strings.clear();
        for (size_t i = 0; i < fields; ++i) {
            // With three fields, "[Net]", "bob" and "note", each followed by its NUL, make one
            // record of 15 bytes.
            const size_t end = plain.find('\0', at);
            // Cut short by the end of the file, or longer than a string may be.
            if (end == std::string_view::npos || end - at > maxText) return false;
            strings.push_back(plain.substr(at, end - at));
            at = end + 1;
        }
        if (!IsStorableReference(strings[0], strings[1])) return false;
        record(strings);
    }
    // A file that holds only the version word is a valid empty list.
    return true;
}

void AppendVersion(std::string& out, uint32_t version) {
    // Lowest byte first, as U32Le reads it: 0x01020304 is written as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(version >> shift));
}

void AppendText(std::string& out, std::string_view text) {
    // Cut at the first NUL or at the longest text ReadRecords accepts, whichever comes first.
    // Without a NUL, find returns npos and the limit decides.
    out.append(text.substr(0, std::min(text.find('\0'), CUserLists::kMaxFileText)));
    out.push_back('\0');
}

// Reads a scrambled file whole; false with plain empty when it is missing.
bool ReadImage(const std::string& path, uint32_t check, std::string& plain, bool& damaged) {
    plain.clear();
    damaged = false;
    try {
        CScrambledFile file;
        if (!file.Open(check, path, CScrambledFile::kRead)) {
            // A missing file is the normal state before the first save. Any other failure counts
            // as damage, so that the next save sets the file aside instead of writing over it.
            damaged = errno != ENOENT;
            return false;
        }
        char block[65536];
        for (;;) {
            const size_t got = file.Read(block, sizeof block);
            plain.append(block, got);
            // A short block marks the end. A file of exactly 65536 bytes takes a second read,
            // which returns 0.
            if (got < sizeof block) break;
        }
    } catch (const CFileException&) {
        // A bad header: nothing of it can be read.
        plain.clear();
        damaged = true;
        return false;
    }
    return true;
}

bool WriteImage(const std::string& path, uint32_t check, std::string_view plain, bool& keepOld) {
    // The damaged file is moved away before a new one is written. If that fails, nothing is
    // written and the flag stays set, so the next save tries again.
    if (keepOld) {
        if (!platform::SetAsideDamagedFile(path)) return false;
        keepOld = false;
    }
    try {
        CScrambledFile file(CScrambledFile::kWrite | CScrambledFile::kCreate, path, check);
        file.Write(plain);
        file.Close();
    } catch (const CFileException&) {
        return false;
    }
    return true;
}

}  // namespace

std::string FormatArrivalDate(const struct tm& t) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char line[64];
    // The clamps keep the table indexes in range whatever the fields hold. The names are fixed,
    // not taken from the locale, and tm_year counts from 1900: 125 gives "Fri Mar 07 09:05:00
    // 2025".
    std::snprintf(line, sizeof line, "%s %s %02d %02d:%02d:%02d %04d",
                  kDays[std::clamp(t.tm_wday, 0, 6)], kMonths[std::clamp(t.tm_mon, 0, 11)],
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    return line;
}

CUserLists::CUserLists() = default;
CUserLists::~CUserLists() = default;

// --- Lookups -------------------------------------------------------------------------------------

HotlistEntry* CUserLists::FindEntry(std::string_view network, std::string_view user) const {
    // The first match wins, temporary entries before offline and online ones; AddTemporary relies
    // on that order. The groups own their entries by pointer, so the result stays valid when the
    // entry moves to another group and ends when it is erased.
    for (const Group_* group : {&m_temporary, &m_offline, &m_online})
        for (const auto& e : *group)
            if (Matches(network, user, *e)) return e.get();
    return nullptr;
}

size_t CUserLists::UnreadTotal() const {
    // Counted afresh on each call, so there is no running total that every change to a queue would
    // have to keep in step.
    size_t total = 0;
    for (const Group_* group : {&m_temporary, &m_offline, &m_online})
        for (const auto& e : *group) total += e->unread.size();
    return total;
}

const HotlistEntries& CUserLists::Group(HotlistGroup group) const {
    switch (group) {
        case HotlistGroup::Temporary:
            return m_temporary;
        case HotlistGroup::Online:
            return m_online;
        case HotlistGroup::Offline:
            // Offline leaves the switch and shares the final return with any value that is not one
            // of the three.
            break;
    }
    return m_offline;
}

bool CUserLists::IsOnHotlist(std::string_view network, std::string_view user) const {
    return FindEntry(network, user) != nullptr;
}

// --- Hotlist -------------------------------------------------------------------------------------

void CUserLists::AddToHotlist(std::string_view network, std::string_view user) {
    if (network.empty() || user.empty()) return;
    // Peer-network users, the network's own text "Tulgo" among them, are never kept.
    if (IsPeerNetUser(network)) {
        AddTemporary(network, user);
        return;
    }
    // contacts.dat could not give it back.
    if (!IsStorableReference(network, user)) return;
    // Temporary entries are left out on purpose: a user found only there is to be made permanent
    // below.
    auto permanent = [&] {
        for (const Group_* group : {&m_offline, &m_online})
            for (const auto& e : *group)
                if (Matches(network, user, *e)) return true;
        return false;
    };
    const bool listed = permanent();
    // A full hotlist takes nobody new, and the server is not told of them.
    if (!listed && m_offline.size() + m_online.size() >= kMaxGroupEntries) return;
    // Reached for a user who is already listed as well, so the server is told again in that case.
    if (CNetworkManager* networks = services().networkManager)
        networks->AddToHotlist(network, user);
    std::deque<UnreadMessage> unread;
    auto temp = std::find_if(m_temporary.begin(), m_temporary.end(),
                             [&](const auto& e) { return Matches(network, user, *e); });
    if (temp != m_temporary.end()) {
        unread = std::move((*temp)->unread);
        m_temporary.erase(temp);
    }
    if (listed) return;
    auto entry = std::make_unique<HotlistEntry>();
    entry->network = network;
    entry->user = user;
    // Messages that waited on the temporary entry move to the permanent one that takes its place.
    entry->unread = std::move(unread);
    // New entries start out as offline; SetOnline moves them.
    m_offline.insert(m_offline.begin(), std::move(entry));
    m_hotlistChange = 2;
    SaveContacts();
}

bool CUserLists::MakeRoomInTemporary() {
    if (m_temporary.size() < kMaxGroupEntries) return true;
    // The oldest entry is at the end; one that holds messages stays.
    for (auto it = m_temporary.rbegin(); it != m_temporary.rend(); ++it) {
        if ((*it)->unread.empty()) {
            // A reverse iterator refers to the element before its base, so the one after it has
            // the base that erase needs. For the last entry, next(rbegin()).base() is end() - 1.
            m_temporary.erase(std::next(it).base());
            return true;
        }
    }
    // Every entry holds messages. AddTemporary then adds nothing, so its callers must look the
    // entry up again and be ready for null.
    return false;
}

void CUserLists::AddTemporary(std::string_view network, std::string_view user) {
    // The first match, temporary entries first: a temporary entry takes the texts as given, a
    // permanent one stays as it is.
    if (HotlistEntry* e = FindEntry(network, user)) {
        // FindEntry does not tell which group its result came from, so the entry is looked for by
        // its address.
        const bool temporary = std::any_of(m_temporary.begin(), m_temporary.end(),
                                           [e](const auto& t) { return t.get() == e; });
        if (temporary) {
            e->network = network;
            e->user = user;
        }
        return;
    }
    if (network.empty() || user.empty()) return;
    if (!MakeRoomInTemporary()) return;
    auto entry = std::make_unique<HotlistEntry>();
    entry->network = network;
    entry->user = user;
    m_temporary.insert(m_temporary.begin(), std::move(entry));
    m_hotlistChange = 2;
}

void CUserLists::RemoveFromHotlist(std::string_view network, std::string_view user) {
    if (CNetworkManager* networks = services().networkManager)
        networks->RemoveFromHotlist(network, user);
    // Unlike a lookup, this takes out every match in all three groups, and the messages waiting on
    // those entries go with them.
    for (Group_* group : {&m_temporary, &m_offline, &m_online})
        std::erase_if(*group, [&](const auto& e) { return Matches(network, user, *e); });
    m_hotlistChange = 2;
    SaveContacts();
}

void CUserLists::SetNote(std::string_view network, std::string_view user,
                         std::string_view displayName) {
    HotlistEntry* entry = FindEntry(network, user);
    // A note needs an existing entry; none is made for it. On a temporary entry the note lasts
    // only as long as the entry, since SaveContacts leaves that group out.
    if (!entry) return;
    entry->displayName = std::string(displayName);
    m_hotlistChange = 1;
    SaveContacts();
}

void CUserLists::MoveMatching(Group_& from, Group_& to, std::string_view network,
                              std::string_view user, bool networkOnly) {
    // Taken out front to back and each put in front: the last one moved ends up first.
    for (auto it = from.begin(); it != from.end();) {
        // With networkOnly the entry's user name is compared with itself, so only the network
        // texts decide.
        const bool match =
            Matches(network, networkOnly ? std::string_view((*it)->user) : user, **it);
        if (!match) {
            ++it;
            continue;
        }
        // Only the ownership moves: the entry keeps its address, its note and its unread messages.
        std::unique_ptr<HotlistEntry> entry = std::move(*it);
        it = from.erase(it);
        to.insert(to.begin(), std::move(entry));
    }
    m_hotlistChange = 2;
}

void CUserLists::SetOnline(std::string_view network, std::string_view user) {
    MoveMatching(m_offline, m_online, network, user, false);
}

void CUserLists::SetOffline(std::string_view network, std::string_view user) {
    MoveMatching(m_online, m_offline, network, user, false);
}

void CUserLists::SetOfflineByName(std::string_view serverNetwork) {
    // The empty user name is never looked at, because networkOnly puts each entry's own name in
    // its place.
    MoveMatching(m_online, m_offline, serverNetwork, {}, true);
}

void CUserLists::RegisterWithServer(std::string_view serverNetwork) {
    // Tells a server about the saved hotlist and the ignore list. Temporary entries are not sent,
    // and the server gets its own network text, not the one stored with the entry.
    CNetworkManager* networks = services().networkManager;
    if (!networks) return;
    // Only the network texts count: each entry is compared with its own user name.
    for (const Group_* group : {&m_offline, &m_online})
        for (const auto& e : *group)
            if (Matches(serverNetwork, e->user, *e)) networks->AddToHotlist(serverNetwork, e->user);
    for (const IgnoreEntry& e : m_ignore)
        if (Matches(serverNetwork, e.user, e.network, e.user))
            networks->Ignore(serverNetwork, e.user);
}

// --- Ignore list ---------------------------------------------------------------------------------

bool CUserLists::IsListed(std::string_view network, std::string_view user) const {
    return std::any_of(m_ignore.begin(), m_ignore.end(), [&](const IgnoreEntry& e) {
        return Matches(network, user, e.network, e.user);
    });
}

bool CUserLists::IsIgnored(std::string_view user, std::string_view network) const {
    if (IsListed(network, user)) return true;
    // A name with a suffix has had its only lookup by now; "bob" goes on to be tried as
    // "bob_00000".
    if (HasUserIdSuffix(user)) return false;
    // A name without its id suffix stands for the user with any suffix.
    return IsListed(network, std::string(user) + "_00000");
}

void CUserLists::AddToIgnore(std::string_view network, std::string_view user) {
    // Refuses what ReadRecords would take for damage when ignore.dat is read again.
    if (!IsStorableReference(network, user)) return;
    if (CNetworkManager* networks = services().networkManager) networks->Ignore(network, user);
    // This wider test also finds an entry that covers the name through its id suffix, so no second
    // entry is made for it. The network manager has been told by then either way.
    if (IsIgnored(user, network)) return;
    // A full list gives up its last entry to make room, since new ones go in front.
    if (m_ignore.size() >= kMaxIgnoreEntries) m_ignore.resize(kMaxIgnoreEntries - 1);
    m_ignore.insert(m_ignore.begin(), IgnoreEntry{std::string(network), std::string(user)});
    m_ignoreChange = 2;
    SaveIgnore();
}

void CUserLists::RemoveFromIgnore(std::string_view network, std::string_view user) {
    if (CNetworkManager* networks = services().networkManager) networks->Unignore(network, user);
    std::erase_if(m_ignore,
                  [&](const IgnoreEntry& e) { return Matches(network, user, e.network, e.user); });
    SaveIgnore();
    m_ignoreChange = 2;
}

// --- Files ---------------------------------------------------------------------------------------

std::string CUserLists::ContactsPath() const {
    // No separator is added, so g_programDir has to end with one.
    return g_programDir + kContactsFile;
}

std::string CUserLists::IgnorePath() const {
    return g_programDir + kIgnoreFile;
}

bool CUserLists::LoadContactsImage(std::string_view plain) {
    return ReadRecords(plain, kContactsVersion, 3, kMaxFileText, [this](const auto& s) {
        // Without this each record would make AddToHotlist rewrite contacts.dat with just the
        // entries read so far.
        m_loading = true;
        AddToHotlist(s[0], s[1]);
        // Comes after AddToHotlist because SetNote needs the entry. An empty third string stands
        // for no note and leaves displayName unset.
        if (!s[2].empty()) SetNote(s[0], s[1], s[2]);
        m_loading = false;
    });
}

bool CUserLists::LoadIgnoreImage(std::string_view plain) {
    return ReadRecords(plain, kIgnoreVersion, 2, kMaxFileText, [this](const auto& s) {
        // Set for the same reason as in LoadContactsImage: AddToIgnore saves after each new entry.
        m_loading = true;
        AddToIgnore(s[0], s[1]);
        m_loading = false;
    });
}

void CUserLists::LoadContacts() {
    std::string plain;
    bool damaged = false;
    // Records read before the damage stay in the list; the flag only makes sure that the old file
    // is kept at the next save.
    if (ReadImage(ContactsPath(), kCheckContacts, plain, damaged) && !LoadContactsImage(plain))
        damaged = true;
    if (damaged) m_keepOldContacts = true;
}

void CUserLists::LoadIgnore() {
    std::string plain;
    bool damaged = false;
    if (ReadImage(IgnorePath(), kCheckIgnore, plain, damaged) && !LoadIgnoreImage(plain))
        damaged = true;
    if (damaged) m_keepOldIgnore = true;
}

void CUserLists::SaveContacts() {
    if (m_loading) return;
    std::string plain;
    AppendVersion(plain, kContactsVersion);
    // Entries are written without their group: LoadContacts puts them all back as offline, until
    // SetOnline says otherwise.
    for (const Group_* group : {&m_online, &m_offline}) {
        for (const auto& e : *group) {
            AppendText(plain, e->network);
            AppendText(plain, e->user);
            // An entry without a note still writes its NUL, because the reader expects three
            // strings in each record.
            AppendText(plain, e->displayName.value_or(""));
        }
    }
    // The flag is passed by reference and cleared once the old file is set aside, so later saves
    // write over the file directly.
    WriteImage(ContactsPath(), kCheckContacts, plain, m_keepOldContacts);
}

void CUserLists::SaveIgnore() {
    if (m_loading) return;
    std::string plain;
    AppendVersion(plain, kIgnoreVersion);
    for (const IgnoreEntry& e : m_ignore) {
        AppendText(plain, e.network);
        AppendText(plain, e.user);
    }
    WriteImage(IgnorePath(), kCheckIgnore, plain, m_keepOldIgnore);
}

// --- Rows ----------------------------------------------------------------------------------------

CUserLists::RowAt CUserLists::Row(size_t row) const {
    // A group with entries takes one header row and one row for each entry; an empty group takes
    // none. With 2 temporary, 0 online and 3 offline entries, row 4 becomes 4 - 3 = 1 after the
    // temporary group and is the first offline entry, while row 3 is the offline header.
    int code = static_cast<int>(HotlistGroup::Temporary);
    for (const Group_* group : {&m_temporary, &m_online, &m_offline}) {
        if (!group->empty()) {
            if (row == 0) return {nullptr, code};
            if (row <= group->size()) return {(*group)[row - 1].get(), code};
            row -= group->size() + 1;
        }
        // Counts on past an empty group too, so that each code stays tied to its group.
        ++code;
    }
    return {};
}

size_t CUserLists::GetRowCount() const {
    // Must count as Row does, headers included: the example there has 7 rows.
    size_t rows = 0;
    for (const Group_* group : {&m_temporary, &m_online, &m_offline})
        if (!group->empty()) rows += group->size() + 1;
    return rows;
}

int CUserLists::GetRowGroup(size_t row) const {
    const RowAt at = Row(row);
    // A header row gives 0 just like a row past the end; only entry rows report their group.
    return at.entry ? at.group : 0;
}

std::optional<std::string_view> CUserLists::GetRowText(size_t row) const {
    const RowAt at = Row(row);
    // Group 0 means that the row is past the end. An entry without a note gives nullopt as well,
    // so the result alone does not tell the two apart.
    if (at.group == 0) return std::nullopt;
    // Group code 1 takes text 700, and the codes after it the texts that follow.
    if (!at.entry) return std::string_view(LangText(kTextTemporaryHeader + at.group - 1));
    if (!at.entry->displayName) return std::nullopt;
    return std::string_view(*at.entry->displayName);
}

std::string_view CUserLists::GetRowNetwork(size_t row) const {
    const RowAt at = Row(row);
    // The view points into the entry and must not be kept after the entry is removed or its text
    // replaced.
    return at.entry ? std::string_view(at.entry->network) : std::string_view();
}

std::string_view CUserLists::GetRowUser(size_t row) const {
    const RowAt at = Row(row);
    return at.entry ? std::string_view(at.entry->user) : std::string_view();
}

uint16_t CUserLists::GetRowBrowseValue(size_t row) const {
    const RowAt at = Row(row);
    return at.entry ? at.entry->browseValue : 0;
}

bool CUserLists::RowHasUnread(size_t row) const {
    const RowAt at = Row(row);
    return at.entry && !at.entry->unread.empty();
}

// --- Private messages ----------------------------------------------------------------------------

bool CUserLists::MayReceiveMessage(std::string_view user, std::string_view network) {
    // Comes first, so being ignored outweighs every permission below. After that a single
    // permission that applies is enough.
    if (IsIgnored(user, network)) return false;
    if (ReadSetting(kPrivacyAllowAll)) return true;
    // Temporary entries count as being on the hotlist here, because IsOnHotlist searches all three
    // groups.
    if (ReadSetting(kPrivacyAllowHotlist) && IsOnHotlist(network, user)) return true;
    ITransferManager* transfers = services().transferManager;
    if (ReadSetting(kPrivacyAllowDownload) && transfers &&
        transfers->IsDownloadingFromUser(network, user))
        return true;
    if (ReadSetting(kPrivacyAllowUpload) && transfers &&
        transfers->IsUploadingToUser(network, user))
        return true;
    IMasterDelivery* main = services().masterDelivery;
    return ReadSetting(kPrivacyAllowChannel) && main &&
           main->IsUserInAnyChannel({.network = network, .user = user});
}

bool CUserLists::OnPrivateMessage(std::string_view text, std::string_view user,
                                  std::string_view network) {
    if (!MayReceiveMessage(user, network)) return false;
    // A full queue is checked before a temporary entry is made: a refusal leaves no trace.
    if (const HotlistEntry* known = FindEntry(network, user);
        known && known->unread.size() >= kMaxUnreadPerSender)
        return false;
    // Many senders, each below their own limit, could still fill the memory.
    if (UnreadTotal() >= kMaxUnreadTotal) return false;
    AddTemporary(network, user);
    HotlistEntry* entry = FindEntry(network, user);
    // Still null when the temporary group is full of entries that hold messages; the message is
    // refused then.
    if (!entry) return false;

    // Two clocks: the millisecond value orders messages and ages the recent senders, the wall
    // clock only gives the date shown in the text.
    const uint64_t now = platform::NowMs();
    const time_t wall = std::time(nullptr);
    struct tm local {};
    localtime_r(&wall, &local);
    UnreadMessage message{.arrivalMs = now,
                          .network = std::string(network),
                          .user = std::string(user),
                          .text = FormatArrivalDate(local)};
    // The date becomes the first line of the message and the received text starts on the second.
    message.text += '\n';
    message.text += text;
    entry->unread.push_back(std::move(message));

    // Cut before the comparison as well as before storing, so a sender with a very long name still
    // matches its own record.
    const std::string senderNetwork = CutText(network, kMaxRecentSenderText);
    const std::string senderUser = CutText(user, kMaxRecentSenderText);
    const bool known = std::any_of(
        m_recentSenders.begin(), m_recentSenders.end(),
        [&](const RecentSender& r) { return r.network == senderNetwork && r.user == senderUser; });
    // One automatic reply for each sender until ExpireRecentSenders forgets it. Later messages do
    // not renew the time, and a full list means no reply for a new sender.
    if (!known && m_recentSenders.size() < kMaxRecentSenders) {
        // Recorded even when no reply text is set, so a text chosen later reaches this sender only
        // after the record has expired.
        m_recentSenders.push_front({senderNetwork, senderUser, now});
        const int slot = ReadSetting(kCurrentAutoResponder);
        const char* reply = ReadSetting(kAutoResponderContents(slot));
        if (reply && *reply) SendAutoReply(network, user, reply);
    }

    const char* sound = ReadSetting(kMessageSound);
    if (sound && IsNotificationSound(sound))
        if (INotificationSound* player = services().notificationSound) player->Play(sound);
    m_hotlistChange = 1;
    return true;
}

void CUserLists::SendAutoReply(std::string_view network, std::string_view user,
                               std::string_view reply) {
    AddTemporary(network, user);
    if (CNetworkManager* networks = services().networkManager)
        networks->SendPrivateMessage(network, user, reply);
    // Called after the entry exists, and also when there was no network manager to send through.
    if (m_autoReplyObserver) m_autoReplyObserver(network, user);
}

void CUserLists::ExpireRecentSenders() {
    const uint64_t now = platform::NowMs();
    // Written as a sum because now - r.ms would wrap round for a time later than now. A record
    // exactly as old as the window is still kept.
    std::erase_if(m_recentSenders,
                  [now](const RecentSender& r) { return r.ms + kAutoReplyWindowMs < now; });
}

size_t CUserLists::CountUnread(std::string_view network, std::string_view user) const {
    const HotlistEntry* entry = FindEntry(network, user);
    return entry ? entry->unread.size() : 0;
}

std::string* CUserLists::PeekUnread(std::string_view network, std::string_view user) {
    HotlistEntry* entry = FindEntry(network, user);
    // Points at the text inside the queue, so it is valid only until that message is popped or its
    // entry removed.
    return entry && !entry->unread.empty() ? &entry->unread.front().text : nullptr;
}

void CUserLists::PopUnread(std::string_view network, std::string_view user) {
    HotlistEntry* entry = FindEntry(network, user);
    if (entry && !entry->unread.empty()) entry->unread.pop_front();
}

void CUserLists::ReturnUnread(std::string_view network, std::string_view user,
                              const std::deque<std::string>& texts) {
    if (texts.empty()) return;
    AddTemporary(network, user);
    HotlistEntry* entry = FindEntry(network, user);
    if (!entry) return;
    const size_t total = UnreadTotal();
    // The smaller of what the sender and the whole list may still take. The inner min calls keep
    // the unsigned subtractions from wrapping when a count is already above its limit.
    const size_t room =
        std::min(kMaxUnreadPerSender - std::min(entry->unread.size(), kMaxUnreadPerSender),
                 kMaxUnreadTotal - std::min(total, kMaxUnreadTotal));
    const uint64_t now = platform::NowMs();
    // Going from the last text to the first while pushing in front keeps their order, ahead of
    // messages already waiting. With A, B, C and room for 2, C goes in, then B, and A is left out.
    for (auto text = texts.rbegin(); text != texts.rend() && text - texts.rbegin() < long(room);
         ++text)
        entry->unread.push_front({.arrivalMs = now,
                                  .network = std::string(network),
                                  .user = std::string(user),
                                  .text = *text});
    m_hotlistChange = 1;
}

bool CUserLists::HasUnreadMessages() const {
    for (const Group_* group : {&m_temporary, &m_offline, &m_online})
        for (const auto& e : *group)
            if (!e->unread.empty()) return true;
    return false;
}

bool CUserLists::FindOldestUnread(std::string& network, std::string& user) const {
    // Only the front of each queue is compared. On equal times the entry found first stays,
    // temporary ones before offline and online.
    const HotlistEntry* best = nullptr;
    for (const Group_* group : {&m_temporary, &m_offline, &m_online})
        for (const auto& e : *group)
            if (!e->unread.empty() &&
                (!best || e->unread.front().arrivalMs < best->unread.front().arrivalMs))
                best = e.get();
    // Both output strings are left untouched when nothing is unread.
    if (!best) return false;
    network = best->network;
    user = best->user;
    return true;
}
