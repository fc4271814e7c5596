#pragma once
#include <QAbstractScrollArea>
#include <QByteArray>
#include <QPoint>
#include <QTimer>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/ChatBuffer.h"

// The scrolling text pane of channel, private chat and server-message windows. The owner
// appends lines with colour codes (0x03 and a code byte select that entry of the colour table);
// the view wraps them to its width, keeps the backscroll's worth of display lines, and lets the
// user select, copy and click user names.
class CChatView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    using ColorTable = std::array<uint32_t, 256>;  // 0x00BBGGRR values

    // The text area lies this far inside the left and right edges; the wrap width is the client
    // width less twice that and two more.
    static constexpr int kTextMargin = 2;
    static constexpr int kWrapAllowance = 6;
    static constexpr int kDragTimerMs = 100;
    static constexpr int kWheelLines = 3;

    explicit CChatView(QWidget* parent = nullptr);
    ~CChatView() override;

    // Places the view as a child of parent.
    bool Create(QWidget* parent, const QRect& rect, int id);

    // With none, every display line is made again from the text held.
    void AppendText(std::optional<std::string_view> text);
    void ScrollToEnd();
    void Clear();
    void SetBackscroll(int lines);

    // The owner sets these, then repaints the view.
    ColorTable& Colors() { return m_colors; }
    void SetBackgroundColor(uint32_t color) { m_background = color; }
    uint32_t BackgroundColor() const { return m_background; }
    static const ColorTable& DefaultColors();

    const ui::ChatBuffer& Buffer() const { return m_buffer; }
    // First display line in view, lines per page, height of a line.
    size_t TopLine() const { return m_top; }
    size_t PageLines() const;
    int LineHeight() const { return m_lineHeight; }
    bool Selecting() const { return m_selecting; }
    // The text offset under a point of the view's client area.
    ui::ChatBuffer::Hit HitAt(QPoint clientPoint);

  signals:
    // To the owner: a user name that was clicked, or the selection sent with Ctrl+Insert.
    // screenPoint is set for a right-button press on a user name (the owner's menu opens there).
    void ParentMessage(const QByteArray& text, std::optional<QPoint> screenPoint);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QSize ClientSize() const;
    float Advance(char32_t cp);
    ui::ChatBuffer::Measure Measurer();
    float WrapWidth() const;
    void EnsureWrapped();
    // Whether the last line was in view, or at most slack lines below it, on the page the lines
    // were last laid out for (the view may have been resized since).
    bool EndInView(size_t slack) const;
    // Shows the last page, or keeps the text in view after dropped lines went from the front.
    void PlaceTop(bool showEnd, size_t dropped);
    void SetTop(size_t top);
    void UpdateScrollBar();
    void FontChanged();
    void OnDragTimer();
    void ExtendSelectionTo(QPoint clientPoint);

    ui::ChatBuffer m_buffer;
    ColorTable m_colors;
    uint32_t m_background = 0;
    bool m_needsRewrap = true;
    int m_wrappedWidth = -1;
    int m_lineHeight = 10;
    size_t m_top = 0;
    size_t m_laidPage = 1;  // the page m_top and the scroll bar were last set for
    bool m_selecting = false;
    bool m_leftDown = false;
    QPoint m_lastMouse;
    int m_wheelRest = 0;
    QTimer m_dragTimer;
    QFont m_drawFont;
    mutable QSize m_clientSizeFor;  // the outer size m_clientSize was found for
    mutable QSize m_clientSize;
    std::array<float, 256> m_latinAdvance{};
    std::array<bool, 256> m_latinKnown{};
    std::unordered_map<char32_t, float> m_otherAdvance;
};
