#pragma once
// What a server calls on the group that holds it; the OpenNap groups implement it.
class COpenNapServer;

class IOpenNapGroupLink {
  public:
    virtual ~IOpenNapGroupLink() = default;
    // A login succeeded: the server becomes the group's front server.
    virtual void MoveServerToFront(COpenNapServer& server) = 0;
    // Servers of every group of the network whose connection is connecting.
    virtual int CountConnecting() const = 0;
};
