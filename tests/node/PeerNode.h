#pragma once
// One tulgo_node on a loopback address of its own, for the tests that run several peers on one
// machine: its data folder inside the test's folder, its ports and settings on the command line,
// its "peer status" read by field name.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "node/NodeProcess.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace node {

// What a primary on loopback needs whatever the machine: a fast connection, the CPU rule waived,
// the primary mode asked for, and 127/8 hosts taken into the host cache.
extern const std::vector<std::string> kPrimarySettings;

// The "KEY=VALUE" fields of a line by key.
std::map<std::string, std::string> KeyedFields(const std::string& line);

// A secondary that learns the cache host from its settings only: screenName and linkClass
// ("LocalConnectionType") show in what others see of it.
std::vector<std::string> SecondarySettings(const std::string& cacheHostEntry,
                                           const std::string& screenName, int linkClass);

// "tulgo-cachehost serve" on an address of its own, knowing one primary from its command line
// and every peer on loopback.
class CCacheHostProcess {
  public:
    // wrapper: a program and its arguments the cache host runs under, or nothing.
    CCacheHostProcess(const testsupport::TempDir& dir, const std::string& bind,
                      const std::string& primaryIp, uint16_t primaryUdp, uint16_t primaryTcp,
                      const std::vector<std::string>& wrapper = {});
    // The "ZOLP_CacheHosts" entry naming it ("IP:UDP:TCP"); "" when it did not come up.
    const std::string& Entry() const { return m_entry; }
    std::string Log() const { return m_process.Log(); }

  private:
    testsupport::ChildProcess m_process;
    std::string m_entry;
};

class CPeerNode {
  public:
    // sets: "KEY=VALUE" settings for the run. Expects the node's "ready" line with the ports.
    // wrapper: a program and its arguments the node runs under (strace), or nothing.
    CPeerNode(const testsupport::TempDir& dir, const std::string& bind, uint16_t tcp, uint16_t udp,
              const std::vector<std::string>& sets, bool manualClock = false,
              const std::vector<std::string>& wrapper = {});

    std::vector<std::string> Run(const std::string& command, int timeoutSec = 10) {
        return m_node.Run(command, timeoutSec);
    }
    // Several commands written at once.
    std::vector<std::string> RunAll(const std::vector<std::string>& commands, int timeoutSec = 10) {
        return m_node.RunAll(commands, timeoutSec);
    }
    // "peer status" by field name.
    std::map<std::string, std::string> Status();
    uint64_t Dropped() { return std::stoull("0" + Status()["dropped"]); }
    const std::string& Bind() const { return m_bind; }
    std::string Log() const { return m_node.Log(); }
    testsupport::ChildProcess& Process() { return m_node.Process(); }

  private:
    static std::vector<std::string> Argv(const testsupport::TempDir& dir, const std::string& bind,
                                         uint16_t tcp, uint16_t udp,
                                         const std::vector<std::string>& sets, bool manualClock,
                                         const std::vector<std::string>& wrapper);

    std::string m_bind;
    CNodeProcess m_node;
};

}  // namespace node
