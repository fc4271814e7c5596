/*
 * Runs the setup wizard's connection test from shell commands and prints its progress. One test
 * object serves all three commands, so the ports go to the same object that a later command starts
 * or stops. Its callbacks print the lines, and m_shownStage holds back repeats of a stage.
 */
#include "node/SetupCommands.h"

#include <string>

#include "settings/ConnectionTest.h"

namespace node {

CSetupCommands::CSetupCommands(CNodeShell& shell, platform::EventLoop& loop)
    : m_shell(shell), m_loop(loop) {}

// Defined here because deleting m_test needs the complete CConnectionTest, which the header only
// forward-declares.
CSetupCommands::~CSetupCommands() = default;

// Made at the first command, once the settings it reads are loaded.
CConnectionTest& CSetupCommands::Test() {
    if (m_test) return *m_test;
    m_test = std::make_unique<CConnectionTest>(m_loop);
    m_test->SetOnStatus([this] {
        if (m_test->Stage() == m_shownStage) return;
        m_shownStage = m_test->Stage();
        m_shell.Print({"conntest", "stage", std::to_string(m_shownStage), m_test->StatusText()});
    });
    m_test->SetOnEnded([this](int step) {
        m_shownStage = -1;
        m_shell.Print({"conntest", "ended", std::to_string(step)});
    });
    return *m_test;
}

void CSetupCommands::Register() {
    m_shell.Add("setup", "ports", 2, [this](const auto& args) {
        uint64_t tcp = 0, udp = 0;
        // Both ports are parsed before either is set, so a bad second one changes nothing.
        if (!ParseUnsigned(args[0], 10, 65535, tcp) || !ParseUnsigned(args[1], 10, 65535, udp))
            return std::string("bad port");
        Test().SetTcpPort(static_cast<uint16_t>(tcp));
        Test().SetUdpPort(static_cast<uint16_t>(udp));
        return std::string();
    });
    m_shell.Add("setup", "test", 0, [this](const auto&) {
        m_shownStage = -1;
        Test().StartTest();
        return std::string();
    });
    m_shell.Add("setup", "stop", 0, [this](const auto&) {
        Test().StopTest();
        return std::string();
    });
}

}  // namespace node
