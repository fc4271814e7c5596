#pragma once
// What a node program puts around the Qt-free node (main.cpp): bin/tulgo_node nothing, so the
// node runs on the platform loop alone; bin/tulgo_node_gui the client's main window offscreen,
// its window makers and the "win" commands (windows/WindowFront.cpp), with the platform loop
// driven from Qt's as in the client.
#include <functional>
#include <memory>

namespace platform {
class EventLoop;
}

namespace node {

class CNodeShell;

// What the front sees of the node.
struct NodeParts {
    platform::EventLoop& loop;
    CNodeShell& shell;
    // Runs the input lines that wait (once a hold of the shell ended).
    std::function<void()> resumeInput;
    // Whether more input can come.
    std::function<bool()> inputOpen;
    // Ends the node after the current event, as "node quit" does.
    std::function<void()> quit;
    // The windows start as a new user's first start: the licence and the setup wizard first.
    bool firstRun = false;
};

class INodeFront {
  public:
    virtual ~INodeFront() = default;
    // At the end of the node's construction, after its own registrations: the front's services
    // and commands.
    virtual void Register(const NodeParts& parts) = 0;
    // Once the networks and the core are up, before "ready": the windows open.
    virtual void Open() = 0;
    // Runs the loop until Quit.
    virtual void Run() = 0;
    // One pass of the loop for a command that waits, waiting up to ms for something to do.
    virtual void Step(int ms) = 0;
    // The windows' second tick and idle work; false while there is no main window (the node
    // then does the networks' part itself).
    virtual bool OnSecondTick() = 0;
    virtual bool OnIdle() = 0;
    // At the start of the node's exit, before the core closes: the windows go.
    virtual void Close() = 0;
    // At its end: the loop ends.
    virtual void Quit() = 0;
};

// Made first, before the options are read (a window system takes its own arguments out of
// argv); null for the headless node.
std::unique_ptr<INodeFront> MakeNodeFront(int& argc, char** argv);

}  // namespace node
