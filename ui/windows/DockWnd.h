#pragma once
#include <QWidget>
#include <cstdint>
#include <string>

#include "ui/windows/WindowUtil.h"

class QIcon;
class QPainter;

// Base of the panels that sit in the main window's panel area or float as top-level windows.
// A panel is created with new, handed to the main window's docked list, and deletes itself
// when its window closes (WA_DeleteOnClose).
class CDockWnd : public QWidget {
    Q_OBJECT
  public:
    // Height of the status strip at the bottom of every panel.
    static constexpr int kStripHeight = 18;

    explicit CDockWnd(std::string panelName);
    ~CDockWnd() override;

    const std::string& PanelName() const { return m_panelName; }
    uint64_t ActivationTick() const { return m_activationTick; }
    // Tells which of two windows stamped within one millisecond was stamped later.
    uint64_t ActivationOrder() const { return m_activationOrder; }
    bool Moved() const { return m_moved; }

    virtual bool EnsureDocked();
    // Panels re-read their colours here.
    virtual void ReloadColors() {}
    // Once a second.
    virtual void OnTick() {}
    // Saves the placement when the panel was moved; panels save their columns too, then call this.
    virtual void SaveLayout();
    // Opens the panel floating at its stored placement, or docked; reports the activation.
    virtual bool CreatePanel(const std::string& title, const QIcon& smallIcon);
    virtual bool IsDocked() const;
    virtual bool Dock();
    virtual bool Float();
    // Repaints the status text area of the bottom strip.
    virtual void InvalidateStatusStrip();

    // "FWDIM_<name>ISFLOATING", and while floating the normal-position rectangle and show command.
    void SaveState();
    void BringToFront();

    // The bottom strip: the status text, the dock or float glyph and, where the corner sizes the
    // window, a size grip. Called from each panel's paint handler.
    void PaintStatusStrip(QPainter& painter, const std::string& text);

    // Whether a client point lies on the glyph of a client area of that size.
    static bool GlyphHit(int clientWidth, int clientHeight, QPoint point);

  protected:
    // Fills the strip with the button face; the panel's own controls cover the rest.
    void EraseStrip(QPainter& painter);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QRect DockRectOnScreen() const;
    void Activate();
    void Stamp();
    // Unless closing: stamps the activation, brings the main window up when the panel is docked
    // and repaints the main window.
    void NoteActivation();
    bool HasSizeGrip() const;

    std::string m_panelName;
    uint64_t m_activationTick;
    uint64_t m_activationOrder = ui::NextActivationOrder();
    bool m_moved = false;
};
