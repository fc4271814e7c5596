#pragma once
// The bandwidth panel ("BandwidthWnd"): the client's traffic of the last half hour as two
// stacked graphs of the monitor's ten categories, incoming above the splitter and outgoing below
// it, the last second's totals in the status strip and a button to the throttle settings.
//
// Everything is drawn into a canvas the size of the client area, and each graph's columns of
// seconds into a ring of its own; paint events copy from both. Once a second the ring's start
// moves on by a column, the window's pixels are scrolled left by one and only the newest columns
// are drawn, so the work does not grow with the width. Everything is drawn again when the scale,
// the size, the colours or the splitter change, when a second was skipped, and at least every
// ten seconds (the oldest seconds of the monitor's ring are wiped, and a peak that has moved out
// must let the scale shrink).
#include <QImage>
#include <QRect>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mainwnd/BandwidthGraph.h"
#include "ui/windows/DockWnd.h"

class QPushButton;

class CBandwidthWnd : public CDockWnd {
    Q_OBJECT
  public:
    static constexpr int kButtonId = 1500;
    static constexpr int kMaxColumns = 1990;
    static constexpr int kLabelColumn = 48;
    static constexpr int kLabelBox = 42;
    static constexpr int kBarWidth = 20;
    // Drawn once a second; the rest is moved.
    static constexpr int kTickColumns = 4;
    static constexpr uint64_t kFullPaintPeriodMs = 10'000;
    static constexpr int kSplitterAbove = 3;
    static constexpr int kSplitterBelow = 4;

    struct GridLine {
        uint64_t value;
        int y;
    };
    // One graph as the last full paint laid it out.
    struct Graph {
        QRect frame;    // with its two-line sunken border
        QRect inside;   // within the border
        QRect labels;   // the label column at the left
        QRect history;  // one column per second, newest at the right
        QRect bar;      // the last second, at the right
        int columns = 0;
        // The columns of seconds, `columns` x the inside height; the oldest shown is `head`.
        QImage ring;
        int head = 0;
        bandwidth::GraphScale scale;
        std::vector<GridLine> grid;
        // The largest second met by the paints since the last full one.
        uint64_t maximum = 0;
        QRgb background = 0;
        QRgb text = 0;
        QRgb lines = 0;
        std::array<QRgb, bandwidth::kCategories> categories{};
    };

    CBandwidthWnd();
    ~CBandwidthWnd() override;

    // Makes it the panel manager's "BandwidthWnd" (WindowMakers().bandwidthWnd).
    static void Register();

    // Reads the colours and the splitter position once the panel has its size.
    bool CreatePanel(const std::string& title, const QIcon& smallIcon) override;
    void ReloadColors() override;
    // Once a second: draws the newest columns, or everything when that is due.
    void OnTick() override;

    // The splitter as it is used: clamped to the client height.
    int TopHeight() const;
    const Graph& Incoming() const { return m_graphs[0]; }
    const Graph& Outgoing() const { return m_graphs[1]; }
    QPushButton* Button() const { return m_button; }
    const std::string& StatusText() const { return m_statusText; }
    // The client area as the last paint left it, and how many columns of each graph it drew.
    QImage Picture() const;
    int PaintedColumns() const { return m_paintedColumns; }
    // The splitter band, where a drag starts.
    QRect SplitterBand() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void ReadColors();
    void PlaceButton();
    void Layout();
    // Draws into the canvas; returns the part of the client area that changed.
    QRegion Paint();
    void PaintFrame(QPainter& painter, const Graph& graph) const;
    void PaintLabels(QPainter& painter, const Graph& graph) const;
    // Pixel work, with no painter open on the image: `column` of the graph's ring, its bar in
    // the canvas.
    static void FillColumn(Graph& graph, int column, const bandwidth::SecondCounts& counts);
    void FillBar(const Graph& graph, const bandwidth::SecondCounts& counts);
    // Where a graph's ring shows: its newest columns, at the right of the history.
    static QRect Shown(const Graph& graph);
    // Copies `region` of the client area from the canvas and the rings.
    void Compose(QPainter& painter, const QRegion& region) const;

    QPushButton* m_button;
    std::array<Graph, 2> m_graphs;
    bool m_created = false;
    bool m_dragging = false;
    int m_topHeight = 300;
    bool m_fullRepaint = true;
    uint64_t m_lastFullPaint = 0;
    // The second shown by the newest column at the last paint.
    uint64_t m_lastSecond = 0;
    // The last paint moved the history left by a column.
    bool m_scrolled = false;
    std::string m_statusText;
    QImage m_canvas;
    int m_paintedColumns = 0;
};
