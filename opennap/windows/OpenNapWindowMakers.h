#pragma once

// Plugs the OpenNap windows into the panel manager (WindowMakers()): the servers pane as the
// Networks panel, and the server-messages window.
void RegisterOpenNapWindowMakers();
