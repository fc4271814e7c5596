// opennapconfig.dat and the KTZ server lists of the OpenNap network.
#include <cerrno>
#include <cstdlib>

#include "core/ByteReader.h"
#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/MessagePrompts.h"
#include "core/ScrambledFile.h"
#include "core/SettingsStore.h"
#include "core/TulgoApp.h"
#include "net/MasterDelivery.h"
#include "opennap/OpenNapGroup.h"
#include "opennap/OpenNapNetwork.h"
#include "opennap/OpenNapServerRecord.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

namespace {

constexpr const char* kKtzPage = "/v27/help/ktz.html";
// Leading characters that decorate names in server lists.
constexpr std::string_view kDecoration = "*@!&^%$#";

void Replace(std::string& text, char from, char to) {
    for (char& c : text)
        if (c == from) c = to;
}

std::string Undecorated(std::string_view text) {
    const size_t start = text.find_first_not_of(kDecoration);
    return std::string(start == std::string_view::npos ? std::string_view() : text.substr(start));
}

// A line's value: after its two-character kind, without the blanks around it; a record text
// ends at a NUL, so the value does too.
std::string KtzValue(std::string_view line) {
    std::string_view value = line.substr(2);
    value = value.substr(0, value.find('\0'));
    const size_t start = value.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    value = value.substr(start);
    const size_t end = value.find_last_not_of(" \r\n");
    return std::string(value.substr(0, end + 1));
}

}  // namespace

bool IsNumericAddress(std::string_view address) {
    for (char c : address)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
    return true;
}

std::string COpenNapNetwork::ConfigPath() const {
    return g_programDir + kConfigFile;
}

// --- opennapconfig.dat ------------------------------------------------------------------------

// Saving and restoring the selection goes over all the pane's rows: for a list read whole, once
// is enough, not once for each record.
COpenNapNetwork::HeldSelection::HeldSelection(COpenNapNetwork& network) : m_network(network) {
    m_network.SaveSelection();
    m_network.m_selectionHeld = true;
}

COpenNapNetwork::HeldSelection::~HeldSelection() {
    m_network.m_selectionHeld = false;
    m_network.RestoreSelection();
}

void COpenNapNetwork::LoadConfig() {
    m_loaded = true;
    std::string plain;
    // Anything short of a file read to its end, all of it records, is kept aside at the first
    // save: unreadable, no regular file, too big, a bad header, a damaged or cut record.
    bool opened = false;
    try {
        CScrambledFile file;
        if (file.Open(kCheckOpenNapConfig, ConfigPath(), CScrambledFile::kRead)) {
            opened = true;
            char block[65536];
            for (;;) {
                const size_t got = file.Read(block, sizeof block);
                plain.append(block, got);
                if (got < sizeof block) break;
            }
        } else if (errno != ENOENT) {
            m_keepOldConfig = true;
        }
    } catch (const CFileException&) {
        // A bad header: nothing of it can be read.
        plain.clear();
    }
    bool whole = false;
    LoadConfigImage(plain, &whole);
    if (opened && !whole) m_keepOldConfig = true;
    if (!g_appClosing) RefreshPane();
}

size_t COpenNapNetwork::LoadConfigImage(std::string_view plain, bool* whole) {
    if (whole) *whole = false;
    ByteReader r(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    if (r.U32Le() != kConfigVersion || !r.Ok()) return 0;
    const HeldSelection held(*this);
    size_t added = 0;
    size_t at = r.Position();
    while (at < plain.size()) {
        size_t length = 0;
        const std::optional<OpenNapServerRecord> record = OpenNapServerRecord::Parse(
            reinterpret_cast<const uint8_t*>(plain.data()) + at, plain.size() - at, &length);
        // Damaged, cut off or too long: what came before stays.
        if (!record) return added;
        AddServerRecord(*record);
        at += length;
        ++added;
    }
    if (whole) *whole = true;
    return added;
}

bool COpenNapNetwork::SaveConfig() {
    const std::string path = ConfigPath();
    if (m_keepOldConfig) {
        if (!platform::SetAsideDamagedFile(path)) return false;
        m_keepOldConfig = false;
    }
    try {
        CScrambledFile file(CScrambledFile::kWrite | CScrambledFile::kCreate, path,
                            kCheckOpenNapConfig);
        const uint8_t version[4] = {kConfigVersion & 0xFF, (kConfigVersion >> 8) & 0xFF,
                                    (kConfigVersion >> 16) & 0xFF, kConfigVersion >> 24};
        file.Write(version, sizeof version);
        for (const auto& group : m_groups) group->WriteRecords(file);
        file.Close();
    } catch (const CFileException&) {
        return false;
    }
    return true;
}

// --- KTZ --------------------------------------------------------------------------------------

bool COpenNapNetwork::IsKtzSizeAcceptable(const std::string& path) {
    platform::RegularFile file;
    return file.Open(path) && file.Size() < kMaxKtzBytes;
}

std::string COpenNapNetwork::FormatKtz() {
    std::string out = "# This KTZ file exported by ";
    out += kKtzVersion;
    out += "\r\n# For details of the file format, please visit:\r\n# ";
    out += WebSiteUrl(kKtzPage);
    out += "\r\n\r\n";
    SaveSelection();
    for (const auto& group : m_groups)
        if (group->IsSelected()) group->WriteKtz(out);
    return out;
}

bool COpenNapNetwork::ExportKtz(const std::string& path) {
    return platform::WriteWholeFile(path, FormatKtz());
}

void COpenNapNetwork::ImportKtz(const std::string& path) {
    if (!IsKtzSizeAcceptable(path)) return;
    // A list given on the command line comes before the first idle pass: the saved servers
    // are read first, or the save below would replace them.
    if (!m_loaded) LoadConfig();
    std::string text;
    if (!platform::ReadWholeFile(path, text, kMaxKtzBytes - 1)) return;
    const bool rawSeen = ReadKtzText(text);
    SaveConfig();
    if (rawSeen && ReadSetting(kOpenNapImportIPs) != 1) {
        const std::string message = std::string(LangText(kTextRawAddresses)) + "\r\n\r\n" +
                                    LangText(kTextRawAddressesHint) + "\r\n";
        AskMessage("Tulgo", message, ui::PromptIcon::Information, ui::PromptButtons::Ok);
    }
    RefreshPane();
}

bool COpenNapNetwork::ReadKtzText(std::string_view text) {
    KtzEntry entry;
    entry.importIps = ReadSetting(kOpenNapImportIPs) == 1;
    entry.version = kKtzVersion;
    bool rawSeen = false;
    const HeldSelection held(*this);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() > kMaxKtzLine || line.size() < 2) continue;
        const std::string_view kind = line.substr(0, 2);
        if (kind == "N:") {
            entry.type.clear();
            entry.port.clear();
            entry.address.clear();
            entry.version = kKtzVersion;
            entry.group = KtzValue(line);
        } else if (kind == "A:") {
            entry.address = KtzValue(line);
        } else if (kind == "P:") {
            entry.port = KtzValue(line);
        } else if (kind == "T:") {
            entry.type = KtzValue(line);
        } else {
            continue;
        }
        if (entry.group.empty() || entry.address.empty()) continue;
        rawSeen |= AddKtzEntry(entry);
        entry.address.clear();
    }
    return rawSeen;
}

bool COpenNapNetwork::AddKtzEntry(const KtzEntry& entry) {
    const bool raw = IsNumericAddress(entry.address);
    if (raw && !entry.importIps) return true;
    OpenNapServerRecord record;
    record.group = Undecorated(entry.group);
    Replace(record.group, '[', '(');
    Replace(record.group, ']', ')');
    Replace(record.group, '"', '\'');
    std::string address = Undecorated(entry.address);
    Replace(address, '[', '(');
    Replace(address, ']', ')');
    if (record.group.empty() || address.empty()) return raw;
    // The type words in any letter case, for the default port as for the record.
    const std::string type = LowerAscii(entry.type);
    const bool meta = type.find("meta") != std::string::npos;
    const long port = std::strtol(entry.port.c_str(), nullptr, 10);
    if (address.find(':') == std::string::npos && port != 0 &&
        port != (meta ? kOpenNapMetaPort : kOpenNapServerPort))
        // The number itself: the rest of a port line would carry any byte into the address.
        address += ":" + std::to_string(port);
    record.address = address;
    record.login = services().settings
                       ? services().settings->GetString(kOpenNapDefaultLogin.key, "guest")
                       : "guest";
    record.password = ReadSetting(kOpenNapDefaultPassword);
    record.clientVersions = entry.version;
    Replace(record.clientVersions, '"', '\'');
    record.oldUploadCommand = type.find("use_100_command") != std::string::npos ? 1 : 0;
    record.serverType = meta ? OpenNapServerRecord::kMetaServer : 0;
    AddServerRecord(record);
    return raw;
}
