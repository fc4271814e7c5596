#pragma once
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/windows/WindowUtil.h"

class QIcon;

// Base of the windows that are always top-level. Created with new, handed to the main window's
// floating list, and deleted when their window closes (WA_DeleteOnClose).
class CFloatWnd : public QWidget {
    Q_OBJECT
  public:
    // The placement is stored under the window name, or under a name of its own where two
    // kinds of window share one name (the main window finds them by it) but not their size.
    explicit CFloatWnd(std::string windowName, std::string placementName = {});
    ~CFloatWnd() override;

    const std::string& WindowName() const { return m_windowName; }
    // The prefix of the stored placement's keys.
    std::string PlacementKey() const { return "FLTWNDDIM_" + m_placementName; }
    uint64_t ActivationTick() const { return m_activationTick; }
    // Tells which of two windows stamped within one millisecond was stamped later.
    uint64_t ActivationOrder() const { return m_activationOrder; }
    bool Moved() const { return m_moved; }

    // This window's button in the main window's button bar, written by the bar painter.
    QRect ButtonRect() const { return m_buttonRect; }
    void SetButtonRect(const QRect& rect) { m_buttonRect = rect; }

    virtual void ReloadColors() {}
    // Run on every idle pass: saves a moved window's normal-position rectangle.
    virtual void OnTick();
    virtual bool IsActive() const;

    // Opens the window at its stored placement, or at the default size centred on the main
    // window, on top and active, so that the keys typed next go to it. With a client size the
    // window has that fixed size and cannot be resized.
    bool CreateFloat(std::optional<QSize> clientSize, const std::string& title,
                     const QIcon& smallIcon);
    void BringToFront();

    // Centres the window on another one (the main window when none is given). When that one
    // is not on the screen yet, the window is centred again once it has been placed.
    void CentreOn(const QWidget* other);

  protected:
    void SetDefaultSize(int width, int height) {
        m_defaultWidth = width;
        m_defaultHeight = height;
    }
    void ClearMoved() { m_moved = false; }
    // Escape closes a floating window, as its close box does; a window of its own keys keeps
    // it. (Controls that use Escape themselves take it first either way.)
    void SetClosesOnEscape(bool closes) { m_closesOnEscape = closes; }
    // The window this one belongs to and stays above; set before CreateFloat.
    void SetOwner(QWidget* owner) { m_owner = owner; }

    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CentreOnNow(const QWidget* other);
    void StopFollowing();

    QRect m_buttonRect;
    std::string m_windowName;
    std::string m_placementName;
    int m_defaultWidth = 350;
    int m_defaultHeight = 250;
    uint64_t m_activationTick;
    uint64_t m_activationOrder = ui::NextActivationOrder();
    bool m_moved = false;
    bool m_closesOnEscape = true;
    // The window this one is centred on while that one is still being placed.
    QPointer<QWidget> m_centreTarget;
    QPoint m_centredAt;
    QPointer<QWidget> m_owner;
};
