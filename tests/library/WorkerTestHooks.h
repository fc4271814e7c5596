#pragma once
// Test seams around the system calls the library's workers make on their threads, so a test can
// hold a job at the thread for as long as it wants (a stuck disk) and see on which thread a folder
// walk was closed. Only armed hooks do anything; otherwise the calls go straight to the C library.
#include <string>
#include <thread>
#include <vector>

namespace workerhooks {

enum class Hold { OpenFolder, StatFile };  // fdopendir in a walk, lstat before a file is read

// While armed, a call of that kind from a thread other than the arming one waits until Release.
void Arm(Hold which);
// Waits up to maxMs for a held call to be waiting; true when one is.
bool WaitUntilHeld(int maxMs);
void Release();
// Waits up to maxMs until no call is held any more.
bool WaitUntilFree(int maxMs);

struct Closed {
    std::string folder;  // the closed walk's folder (what its descriptor pointed at)
    bool onOtherThread;  // closed on a thread other than the recording one
};
// Records every folder walk closed from now on, until StopRecordingCloses.
void RecordCloses();
std::vector<Closed> StopRecordingCloses();
std::vector<Closed> ClosesSoFar();

}  // namespace workerhooks
