#pragma once
// The node's "setup" commands: the setup wizard's connection test as the wizard runs it, with the
// node's own listener and datagram socket standing in for the tested ports they hold.
//   setup ports TCP UDP   the ports the next test tests (0: the default)
//   setup test            starts a test against the hosts of "ConnectionTestHosts"; prints
//                         "conntest stage N TEXT" at each change of stage and
//                         "conntest ended STEP" with the wizard step that follows
//   setup stop            stops a test under way
#include <cstdint>
#include <memory>

#include "node/NodeShell.h"
#include "platform/EventLoop.h"

class CConnectionTest;

namespace node {

class CSetupCommands {
  public:
    CSetupCommands(CNodeShell& shell, platform::EventLoop& loop);
    ~CSetupCommands();
    void Register();

  private:
    CConnectionTest& Test();

    CNodeShell& m_shell;
    platform::EventLoop& m_loop;
    std::unique_ptr<CConnectionTest> m_test;
    int m_shownStage = -1;
};

}  // namespace node
