/*
 * Runs the program's own event loop inside Qt's, on one thread. Its descriptor becoming readable
 * or its next deadline passing leads to Dispatch, and its idle work runs each time Qt is about to
 * wait. After such a pass the Qt timer is set to the loop's new next deadline.
 */
#include "ui/windows/QtLoopBridge.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QThread>
#include <limits>

#include "platform/Clock.h"
#include "platform/EventLoop.h"

namespace ui {

QtLoopBridge::QtLoopBridge(platform::EventLoop& loop, QObject* parent)
    : QObject(parent), m_loop(loop) {
    m_notifier = new QSocketNotifier(m_loop.Fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Dispatch(); });

    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, [this] { Dispatch(); });

    // The dispatcher exists once the Qt application object does; built earlier, the bridge would
    // get no idle passes.
    if (QAbstractEventDispatcher* dispatcher =
            QAbstractEventDispatcher::instance(QThread::currentThread())) {
        m_aboutToBlock = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                                 [this] { OnAboutToBlock(); });
    }
    Rearm();
}

QtLoopBridge::~QtLoopBridge() {
    disconnect(m_aboutToBlock);
    m_deadline.stop();
}

void QtLoopBridge::Rearm() {
    const std::optional<uint64_t> due = m_loop.NextDeadline();
    if (!due) {
        m_deadline.stop();
        return;
    }
    // A timer already running for this deadline is left alone. The isActive test matters because a
    // fired single-shot timer must be started again even for the same deadline.
    if (m_deadline.isActive() && m_armedDue == *due) return;
    m_armedDue = *due;
    const uint64_t now = platform::NowMs();
    // Due at 1500 with now at 1200 waits 300 ms; a deadline already past waits 0 and fires at Qt's
    // next pass.
    const uint64_t wait = *due > now ? *due - now : 0;
    // A wait too long for an int is cut, and the early timeout arms the rest through Dispatch.
    const int ms = wait > static_cast<uint64_t>(std::numeric_limits<int>::max())
                       ? std::numeric_limits<int>::max()
                       : static_cast<int>(wait);
    m_deadline.start(ms);
}

void QtLoopBridge::Dispatch() {
    m_loop.Dispatch();
    Rearm();
}

void QtLoopBridge::OnAboutToBlock() {
    // An idle pass that opens a modal dialog must not start another one inside it.
    if (m_inIdle) return;
    m_inIdle = true;
    m_loop.RunIdle();
    m_inIdle = false;
    // Qt waits on the loop's descriptor next, also in a modal loop inside one of our passes.
    m_loop.WakeIfOwed();
    Rearm();
}

}  // namespace ui
