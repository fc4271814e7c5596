#pragma once
// The desktop this test process runs its windows on (DesktopEnvironment.cpp).
#include <string>

#include "support/DesktopSession.h"

namespace desktoptest {

// Null when there is no desktop; then Unavailable() says why.
testsupport::DesktopSession* Desktop();
// The programs that are missing, or why the desktop did not come up ("" when it is there).
const std::string& Unavailable();
// Whether the desktop is missing only because its programs are not installed.
bool ProgramsMissing();

}  // namespace desktoptest
