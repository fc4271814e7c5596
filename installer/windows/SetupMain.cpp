// tulgo-setup: installs the client it carries for the current user, or for every user when the
// superuser runs it.
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include "installer/Folders.h"
#include "installer/windows/InstallerWizard.h"
#include "installer/windows/Payloads.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Between two pages no window is open; the run ends when the wizard says so.
    QApplication::setQuitOnLastWindowClosed(false);
    const std::span<const installer::Payload> payloads = installer::EmbeddedPayloads();
    if (const installer::Payload* icon = installer::FindPayload(payloads, installer::kIconName)) {
        QPixmap pixmap;
        if (pixmap.loadFromData(icon->data, static_cast<uint>(icon->size), "PNG"))
            QApplication::setWindowIcon(QIcon(pixmap));
    }
    // The superuser installs for every user.
    installer::CInstallerWizard wizard(payloads, installer::DefaultPlaces(::geteuid() == 0));
    QObject::connect(&wizard, &installer::CInstallerWizard::Finished, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    wizard.Start();
    return QApplication::exec();
}
