#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ItemInterfaces.h"
#include "core/ItemObject.h"
#include "core/ItemPtr.h"
#include "library/LibraryItem.h"

class CLibraryFile;

// The reason the last move to the trash of an entry's file failed (text; empty while none).
constexpr uint32_t PROP_DELETE_PROBLEM = 0xA160;

// A library file waiting in the core's "Delete Files" component until the user confirms or
// cancels its deletion in the "DeleteFiles" window. Named by the file's path; shows the file's
// values (it follows the file's changes) and leaves the list when the file is unchecked.
// "Delete All Files" moves the file to the trash; a file that cannot be moved keeps its entry,
// stays checked in the library, and the entry tells why. Made as CHeapObject<CDeleteFileEntry>.
class CDeleteFileEntry : public CLibraryItem,
                         public IItemMenu,
                         public IItemCommand,
                         public IRowObject {
  public:
    CDeleteFileEntry();
    ~CDeleteFileEntry();

    ItemResult QueryParts(const InterfaceId& id, void** out);

    // Joins the component (last), takes the file's path as its name, keeps the file and
    // follows it, and attaches. False when the path cannot be read or the component refuses it.
    bool Enlist(IContainer& component, IObject* file);

    // Own: PROP_NAME, PROP_ATTACHED and PROP_DELETE_PROBLEM; everything else is the file's.
    ItemResult GetTextByKey(std::string_view key, std::string* out) override;
    ItemResult GetText(uint32_t id, std::string* out) override;
    ItemResult GetValueByKey(std::string_view key, uint32_t* out) override;
    ItemResult GetValue(uint32_t id, uint32_t* out) override;

    // "Delete All Files" and "Cancel Delete", once.
    ItemResult BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t viewKind,
                         const Colour* colours) override;
    // 5531 leaves the list; 5530 moves the file to the trash; others go to the file (HANDLED
    // when the file handled them).
    ItemResult Execute(IObject* host, uint32_t flags, uint32_t commandId) override;
    // The file.
    ItemResult GetObject(IObject** out) override;

    // The file's changes, from the subscription.
    void FileValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue);
    void FileTextChanged(uint32_t id, std::string_view oldText, std::string_view newText);

  protected:
    ItemResult StoreText(uint32_t id, std::string_view text, std::string* previous) override;
    void ReplayOwnValues() override;

  private:
    class CFileSink;

    void SetAttached(bool attached);

    ItemPtr<IObject> m_file;
    ItemPtr<IItemProperties> m_fileProps;
    CLibraryFile* m_libraryFile = nullptr;  // the file when it is a library file
    CFileSink* m_sink = nullptr;
    ItemPtr<IConnection> m_connection;
    std::string m_problem;
};

// Makes the file a pending delete of the "Delete Files" component: true when it is one now
// (or was already), false when there is no component or the file has no path.
bool AddToDeleteFiles(IObject* file);
