/*
 * Runs the client with the library component plugged in before its start-up begins.
 */
#include "app/ClientMain.h"
#include "core/TulgoApp.h"
#include "library/LibraryComponent.h"

int main(int argc, char** argv) {
    SetLibraryLoadsInBackground(true);
    return RunClient(argc, argv,
                     [](CTulgoApp& app) { app.SetLibraryFactory(MakeLibraryComponent); });
}
