#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ItemInterfaces.h"
#include "core/ItemPtr.h"
#include "library/LibraryFileInfo.h"

class CChildCollection;
class CLibraryFolderNode;

// One element of lib4.dat as read, before any object exists for it. The reading touches no
// object, so it may run on any thread; applying the records builds the tree (loop thread only).
struct LibraryRecord {
    enum Kind : uint8_t {
        kSharedFolder,
        kSubFolder,
        kFolderEnd,
        kFile,
        kFolderFiletype,
        kFiletype
    };
    Kind kind = kFolderEnd;
    uint8_t bodyFlags = 0;  // folders: disabled, folder flag
    bool recurse = false;   // shared folders
    uint32_t mediaState = 0;
    uint32_t values[4] = {};  // filetypes: minimum KB, minimum files, include, flags; folder
                              // filetypes: flags
    std::string name;
    std::string path;  // shared folders
    CLibraryFileInfo info;
};

// The elements of a member list after its tags, and the member lists of its folders, in order:
// a folder's members follow its record and end with a kFolderEnd record. Ends at the list's end
// tag (S_OK), the end of the data (HANDLED), a tag the list does not take (E_FAIL) or a failure;
// what was read whole before stays in *out.
ItemResult ReadLibraryRecords(IReadStream* in, bool root, std::vector<LibraryRecord>* out);
// lib4.dat read into records; *present is false only when the file is missing.
ItemResult ReadLibraryFile(const std::string& path, std::vector<LibraryRecord>* out, bool* present);

// Builds the tree the records describe below one member list, in pieces when asked: every
// element is joined last to its list and attached as the one-pass load did it; a folder does
// not scan until its members are attached.
class CLibraryRecordApplier {
  public:
    CLibraryRecordApplier(CChildCollection& base, std::vector<LibraryRecord> records,
                          ItemResult readResult);
    ~CLibraryRecordApplier();

    // Applies up to maxRecords records; true when every record is applied (the folders still
    // open then scan again). May be called again from within an element's reactions.
    bool Apply(size_t maxRecords);
    bool Applying() const { return m_applying; }
    bool Done() const { return m_next >= m_records.size() && m_stack.size() == 1; }
    // The read's result, or E_FAIL when a list refused an element.
    ItemResult Result() const { return m_result; }

  private:
    struct Open {
        CChildCollection* list;
        CLibraryFolderNode* folder;  // null for the base
        ItemPtr<IObject> hold;
    };
    void ApplyOne(LibraryRecord& record);
    void CloseTop();

    std::vector<LibraryRecord> m_records;
    size_t m_next = 0;
    std::vector<Open> m_stack;
    ItemResult m_result;
    bool m_applying = false;
};
