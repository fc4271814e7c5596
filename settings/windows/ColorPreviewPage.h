#pragma once
// A colour page of the Settings window, drawn from its table (settings/ColorPreviewTables.h):
// headings and colour cells painted in the current colours, a click on a cell opens the colour
// chooser for its key. Every paint reads the colour store, so the page shows what is stored, also
// after a scheme was loaded.
#include <optional>
#include <string>

#include "settings/ColorPreviewTables.h"
#include "settings/windows/SettingsPage.h"

class CColorPreviewPage final : public CSettingsPage {
    Q_OBJECT
  public:
    // Pages are 206 x 203 dialog units.
    static constexpr int kWidth = 206;
    static constexpr int kHeight = 203;

    CColorPreviewPage(const ColorPreviewPage& table, QWidget* parent);

    const ColorPreviewPage& Table() const { return m_table; }
    // An entry's rectangle in pixels of the page.
    static QRect EntryRect(const ColorPageEntry& entry);
    // The key of the first cell, in table order, that holds the point; none between cells.
    std::optional<std::string> KeyAt(const QPoint& point) const;

    // Makes the twelve pages known to the Settings window by their keys.
    static void Register();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void PaintFramedRow(QPainter& painter, const ColorPageEntry& entry, uint32_t color) const;

    const ColorPreviewPage& m_table;
};
