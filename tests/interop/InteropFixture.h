#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/ChildProcess.h"
#include "support/NetFixture.h"

namespace interop {

using testsupport::BoundLoopbackSocket;
using testsupport::ChildProcess;
using testsupport::FindProgram;
using testsupport::FreePort;
using testsupport::WaitForTcp;

std::string Pattern(size_t n);

// The network base wired up, plus an echoing target listening on every local address.
class InteropTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    InteropTest() {
        target.prepare = [](testsupport::RecordingConnection& p) {
            p.onReceive = [](testsupport::RecordingConnection& self) {
                std::string before = self.received;
                self.ReadSome();
                self.SendAll(self.received.substr(before.size()));
            };
        };
        targetPort = target.Open();
    }

    // Needs the program; skips the test when it is missing.
    bool Have(const char* program) {
        if (FindProgram(program).empty()) {
            ADD_FAILURE() << program << " is not installed (scripts/packages.txt)";
            return false;
        }
        return true;
    }

    std::string LogPath(const std::string& name) const { return temp.File(name + ".log"); }

    // Sends text through c and waits for the echo.
    bool Echo(testsupport::RecordingConnection& c, const std::string& text) {
        c.received.clear();
        if (!c.SendAll(text)) return false;
        return RunUntil([&] { return c.received.size() >= text.size(); }, 15000) &&
               c.received == text;
    }

    testsupport::RecordingListener target;
    uint16_t targetPort = 0;
};

}  // namespace interop
