#pragma once
// The listening socket of incoming connections; never throttled.
#include "net/AsyncConnection.h"

class CIncomingConnections;

class CIncomingListener : public CAsyncConnection {
  public:
    explicit CIncomingListener(CIncomingConnections& owner);
    ~CIncomingListener() override;

    void OnAccept() override;

  private:
    CIncomingConnections& m_owner;
};
