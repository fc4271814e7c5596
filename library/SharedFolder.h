#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "library/LibraryFolderNode.h"

// A folder the user shares: a top-level member of the library. Besides the folder node it
// keeps the folder's local path, which its own texts answer (PROP_PATH, PROP_ROOT_PATH,
// PROP_FOLDER_PATH); its share name is its own name. Made as CHeapObject<CSharedFolder>.
class CSharedFolder : public CLibraryFolderNode {
  public:
    CSharedFolder();
    ~CSharedFolder();

    ItemResult GetText(uint32_t id, std::string* out) override;
    // The remove-folder menu (the library panel's tree, variant 1): one line "name  (path)"
    // with the id 8000 + the entries before it; every other menu goes to the folder row.
    ItemResult BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t viewKind,
                         const Colour* colours) override;
    // The folder's line of the remove-folder menu removes the folder.
    ItemResult Execute(IObject* host, uint32_t flags, uint32_t commandId) override;

    // Sets the folder up from an add-folder request and joins it to the root: path, flags
    // (bit 0 scans sub-folders, bit 7 makes the folder unconfirmed: marked removed and
    // pending), the proposed name cleaned as every folder name is, then the folder filetype
    // records (see ForEachFiletypeRecord). An empty name leaves the folder in the root
    // unnamed and unattached: false. False too when the root refuses it.
    bool Configure(IContainer* root, std::string_view path, std::string_view proposedName,
                   uint8_t flags, std::string_view records);

    const std::string& LocalPath() const { return m_path; }
    LibraryRecord::Kind RecordKind() const override { return LibraryRecord::kSharedFolder; }

    // One folder filetype record of an add-folder request.
    struct FiletypeRecord {
        uint32_t minFileKb;
        uint32_t minFiles;
        uint32_t flags;
        std::string_view name;  // the display name, without its two-byte prefix
    };
    // Calls fn(const FiletypeRecord&) for each record: three u32 little-endian (minimum size in
    // KB, minimum count, flags), then the name and a NUL. The walk ends at an empty name and at
    // a record that runs past the end of the area.
    template <class Fn>
    static void ForEachFiletypeRecord(std::string_view records, Fn&& fn);

  protected:
    std::vector<std::string>& DisabledNames() override;
    // The local path and the sub-folder flag.
    ItemResult SaveHeader(IWriteStream* stream) override;
    void ApplyHeader(LibraryRecord& record) override;

  private:
    std::string m_path;
    uint32_t m_removeMenuId = 0;
};

template <class Fn>
void CSharedFolder::ForEachFiletypeRecord(std::string_view records, Fn&& fn) {
    auto u32 = [&](size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(records.data() + at);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    size_t offset = 0;
    while (offset + 12 < records.size()) {
        size_t end = records.find('\0', offset + 12);
        if (end == std::string_view::npos || end == offset + 12) return;
        FiletypeRecord r{u32(offset), u32(offset + 4), u32(offset + 8),
                         records.substr(offset + 12, end - offset - 12)};
        fn(static_cast<const FiletypeRecord&>(r));
        offset = end + 1;
    }
}
