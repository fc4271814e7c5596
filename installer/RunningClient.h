#pragma once
// A client of an install that is running: found through the single-instance marker the client
// listens on (a Unix-domain socket in the user's runtime folder), whose listening process the
// socket names, and asked to end the way the desktop ends it at logout (SIGTERM: the client saves
// its files and exits). A client left running while its program is replaced keeps running the
// old program, and a new start only hands over to it.
#include <sys/types.h>

#include <string>
#include <vector>

namespace installer {

// The marker's name, as the client names it (the two programs share no code; a test checks they
// agree).
inline constexpr char kClientMarkerName[] = "Tulgo011231022A93C324353BFFC32";

struct RunningClient {
    pid_t pid = 0;
    uid_t uid = 0;
    std::string program;  // the executable it runs, as the system names it
};

// This user's client that holds the marker (a start of Tulgo hands over to it), if one does.
std::vector<RunningClient> RunningClients();
// The clients running the program of the install in programFolder (also when that program has
// been replaced or deleted since it started): this user's; for the superuser, every user's (found
// in the runtime folders /run/user/<uid> and the private /tmp/tulgo-<uid> the client falls back
// to).
std::vector<RunningClient> RunningClientsOf(const std::string& programFolder);

// Asks it to end; false when it cannot be asked (it is gone, or not ours to end).
bool AskToEnd(const RunningClient& client);
// True once it has ended: its process is gone, or runs another program now.
bool HasEnded(const RunningClient& client);
// Waits up to timeoutMs, looking every tenth of a second, until all have ended; true when they
// have.
bool WaitForEnd(const std::vector<RunningClient>& clients, int timeoutMs);

// "Tulgo is running from /x/tulgo (process 12)" for one client, with the user's name when it is
// another user's.
std::string Describe(const RunningClient& client);

}  // namespace installer
