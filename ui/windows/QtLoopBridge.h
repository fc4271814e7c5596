#pragma once
#include <QObject>
#include <QTimer>
#include <cstdint>

class QSocketNotifier;

namespace platform {
class EventLoop;
}

namespace ui {

// Drives the program's event loop from Qt's, so there is one loop and one user-interface
// thread: the loop's descriptor wakes Qt, a single-shot timer follows the loop's next timer,
// and the idle hook runs whenever Qt is about to wait. Modal dialogs and menus run Qt's loop
// too, so sockets and timers keep going inside them.
class QtLoopBridge : public QObject {
    Q_OBJECT
  public:
    explicit QtLoopBridge(platform::EventLoop& loop, QObject* parent = nullptr);
    ~QtLoopBridge() override;

    // Re-reads the loop's next deadline; also done after every dispatch and idle pass.
    void Rearm();

  private:
    void Dispatch();
    void OnAboutToBlock();

    platform::EventLoop& m_loop;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_deadline;
    uint64_t m_armedDue = 0;  // the loop deadline m_deadline was started for
    QMetaObject::Connection m_aboutToBlock;
    bool m_inIdle = false;
};

}  // namespace ui
