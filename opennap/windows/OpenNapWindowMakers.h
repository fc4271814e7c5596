#pragma once

// Plugs the OpenNap windows into the panel manager (WindowMakers()): the servers pane as the
// Networks window's OpenNap tab, and the server-messages window.
void RegisterOpenNapWindowMakers();
