#pragma once
// The node's "lib" commands on the core's library tree:
//   lib share FLAGS NAME PATH        adds a shared folder (FLAGS hex) with the records of every
//                                    included library filetype; answers "folder ITEMPATH"
//   lib file ITEMPATH NAME SIZE [FULLSIZE]
//                                    a file node in that folder, attached, media state 1;
//                                    answers "file ITEMPATH"
//   lib bulk ITEMPATH COUNT SIZE     COUNT such files named f000000, f000001, ...
//   lib get ITEMPATH ID              answers "value ITEMPATH ID VALUE" (ID hex, VALUE decimal)
//   lib set ITEMPATH ID VALUE        VALUE decimal, or hex after 0x
//   lib text ITEMPATH ID             answers "value ITEMPATH ID TEXT"
//   lib find LOCALPATH               answers "found ITEMPATH" or "found none"
//   lib status                       answers "lib" and the library's status line
//   lib save                         writes lib4.dat now; answers "saved" (err "save failed")
//   lib tree                         a line per attached folder and file, depth first in member
//                                    order: "folder"/"file", ITEMPATH, size, full size, the
//                                    hash words ("none" without a hash), media state, flags
//                                    (folders: the byte sum for both sizes, flags bit 0
//                                    disabled, bit 1 the folder flag)
//   lib scan                         runs the loop until no folder waits to be walked and both
//                                    library workers are idle; answers "scanned"
//   lib rescan ITEMPATH              walks that folder again
//   lib command ITEMPATH ID FLAGS    the item's command ID (decimal) as a list view hands it over,
//                                    with the request flags FLAGS (hex: 1000002 the user's own
//                                    choice for a selected row, 0 a command sent to every row)
// ITEMPATH is an item path from the core ("Library\Music\song.mp3").
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ItemInterfaces.h"
#include "node/NodeShell.h"

namespace node {

// The '\'-joined names from the top of the tree down to item ("Library\Music").
std::string ItemPathOf(IObject* item);

class CLibraryCommands {
  public:
    // core: the core object while it lives, else null.
    CLibraryCommands(CNodeShell& shell, std::function<IObject*()> core);
    void Register();
    // One turn of the node's loop, for the commands that wait on the library's workers.
    void SetLoopStep(std::function<void()> step) { m_loopStep = std::move(step); }

  private:
    std::string Share(const std::vector<std::string>& args);
    std::string AddFile(const std::vector<std::string>& args);
    std::string Bulk(const std::vector<std::string>& args);
    std::string Get(const std::vector<std::string>& args);
    std::string Set(const std::vector<std::string>& args);
    std::string Text(const std::vector<std::string>& args);
    std::string Find(const std::vector<std::string>& args);
    std::string Status();
    std::string Save();
    std::string Tree();
    std::string Scan();
    std::string Rescan(const std::vector<std::string>& args);
    std::string Command(const std::vector<std::string>& args);
    // A file of size (and complete size) below the container; "" or the reason.
    std::string MakeFile(IObject* container, const std::string& name, uint64_t size,
                         uint64_t fullSize);

    CNodeShell& m_shell;
    std::function<IObject*()> m_core;
    std::function<void()> m_loopStep;
    static constexpr int kScanTimeoutSec = 600;
};

}  // namespace node
