#pragma once
// Removes what the setup program installed: exactly the files and shortcuts its record lists,
// the client's start-at-logon entry when it starts the program in the install folder, then the
// record; the install folder itself only when nothing else is left in it, so the user's files
// stay.
#include <functional>
#include <string>
#include <vector>

#include "installer/RunningClient.h"

namespace installer {

struct UninstallReport {
    bool found = false;     // a record was read
    bool complete = false;  // everything listed is gone
    std::vector<std::string> lines;
};

// The places tried for the record, in order: the copy beside the uninstaller, then the one in
// the record folder.
std::vector<std::string> RecordPlaces(const std::string& programFolder);

// Asked when Tulgo runs from the install folder (it names the clients to the user): true once
// those clients have ended.
using CloseRunning = std::function<bool(const std::vector<RunningClient>& clients)>;

// Reads the first record found at places and removes what it lists; while Tulgo runs from the
// install folder (and closeRunning, when given, does not close it), nothing: the report names
// the running clients (unless closeRunning did) and says so.
UninstallReport Uninstall(const std::vector<std::string>& places,
                          const CloseRunning& closeRunning = {});

}  // namespace installer
