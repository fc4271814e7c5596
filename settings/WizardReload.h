#pragma once
// What the running services take over once the setup wizard, run again from the Settings
// window, has written its settings: the proxy and name-server settings, the incoming folder,
// the transfer queue's limits, the launch entries, the TCP and UDP ports, and the peer network's
// user name and mode. The colours are broadcast by the window layer.
void ReloadAfterSetupWizard();
