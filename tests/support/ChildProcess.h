#pragma once
// Outside programs started by the tests: started with an argv in their own process group,
// stopped (the whole group) when the object goes. Their stdin is /dev/null, or a stream the test
// writes with WriteInput.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
  public:
    // Starts argv[0] found on PATH; stdout and stderr go to logPath (read by Log()). env holds
    // "NAME=value" entries set for the child on top of this process's environment.
    ChildProcess(const std::vector<std::string>& argv, const std::string& logPath,
                 const std::vector<std::string>& env = {}, bool writableInput = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running();
    int Pid() const { return m_pid; }
    // Waits up to timeoutMs for the program to end: its exit status, -1 while it runs (or when it
    // ended by a signal).
    int WaitForExit(int timeoutMs);
    // Writes to the program's stdin (with writableInput); false once it is gone.
    bool WriteInput(const std::string& text);
    // The program reads the end of its input.
    void CloseInput();
    std::string Log() const;
    // Waits until the log holds text, up to timeoutMs; the text found after it on that line.
    bool WaitForLog(const std::string& text, int timeoutMs, std::string* rest = nullptr) const;
    void Stop();
    // Ends the program at once (SIGKILL to its group, nothing of its own runs) and reaps it.
    void Kill();

  private:
    int m_pid = -1;
    bool m_ended = false;  // reaped; the group may still hold its children
    int m_status = -1;
    int m_input = -1;
    std::string m_log;
};

// A program on PATH (or at an absolute path), else "".
std::string FindProgram(const std::string& name);
// A socket bound to a free loopback port (the caller closes it).
int BoundLoopbackSocket(bool udp, uint16_t& port);
// A loopback TCP or UDP port that was free a moment ago.
uint16_t FreePort(bool udp = false);
// Waits until a TCP connect to 127.0.0.1:port succeeds.
bool WaitForTcp(uint16_t port, int timeoutMs = 10000);

}  // namespace testsupport
