#pragma once

// Plugs the library's windows into the panel manager (WindowMakers()): the library panel, the
// two add-folder windows, the delete-files window, the empty-library prompt and the drive
// scan; and registers the icons their cells draw.
void RegisterLibraryWindowMakers();
