#pragma once
// What a server calls on the group that holds it; the OpenNap groups implement it.
#include <string_view>

class COpenNapServer;

class IOpenNapGroupLink {
  public:
    virtual ~IOpenNapGroupLink() = default;
    // A login succeeded: the server becomes the group's front server.
    virtual void MoveServerToFront(COpenNapServer& server) = 0;
    // Servers of every group of the network whose connection is connecting.
    virtual int CountConnecting() const = 0;
    // The server was refused (killed, banned, its login refused): the group starts nothing by
    // itself until the user connects it again.
    virtual void WaitForUser() = 0;
    // Another server of the group is logged in / is logged in and reports the user online.
    virtual bool OtherLoggedIn(const COpenNapServer& server) const = 0;
    virtual bool ReportedOnlineElsewhere(const COpenNapServer& server,
                                         std::string_view user) const = 0;
};
