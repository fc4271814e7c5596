/*
 * Keeps a flag that a power-off is wanted and carries the request out over the system D-Bus, or
 * through a replacement function when one is set. Both ways return nothing on success and a reason
 * on failure.
 */
#include "mainwnd/windows/PowerOff.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

#include "ui/windows/QtText.h"

namespace mainwnd {
namespace {

bool g_requested = false;
std::function<std::optional<std::string>()> g_powerOff;

std::string Reason(const QString& message) {
    return message.isEmpty() ? std::string("the login manager could not be reached")
                             : ui::ToBytes(message);
}

std::optional<std::string> AskLoginManager() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return Reason(bus.lastError().message());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    // Interactive: the login manager may ask the user for the right to do it.
    call << true;
    // Blocks until the reply comes; a timeout also arrives as an error message and so becomes a
    // reason.
    const QDBusMessage reply = bus.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) return Reason(reply.errorMessage());
    return std::nullopt;
}

}  // namespace

void RequestPowerOffAfterExit() {
    g_requested = true;
}
bool PowerOffRequested() {
    return g_requested;
}

std::optional<std::string> PowerOffNow() {
    // Cleared before the attempt, so a failed request does not stay pending.
    g_requested = false;
    return g_powerOff ? g_powerOff() : AskLoginManager();
}

void SetPowerOffFunction(std::function<std::optional<std::string>()> powerOff) {
    g_powerOff = std::move(powerOff);
}

}  // namespace mainwnd
