#include "app/ClientMain.h"
#include "core/TulgoApp.h"
#include "library/LibraryComponent.h"
#include "mainwnd/windows/banner/BannerView.h"

int main(int argc, char** argv) {
    CBannerView::Register();
    SetLibraryLoadsInBackground(true);
    return RunClient(argc, argv,
                     [](CTulgoApp& app) { app.SetLibraryFactory(MakeLibraryComponent); });
}
