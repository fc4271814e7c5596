#pragma once
// What the drive scan is walking: the path of the drive folder its hidden list saw last.
// Command 1500 stops the scan (the drives being walked are dropped), 1501 drops every result;
// the label tells its window (Finished) when no drive is being walked any more.
#include <QWidget>
#include <cstdint>

class CScanProgressList;

class CScanProgressLabel final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kListId = 1600;
    static constexpr uint32_t kCmdStop = 1500;
    static constexpr uint32_t kCmdClear = 1501;

    explicit CScanProgressLabel(QWidget* parent);
    ~CScanProgressLabel() override;

    // False when the library is gone (the label then has no list).
    bool Create();
    void OnCommand(uint32_t id);
    // The path shown, as drawn (" \ " between the names... of a '/'-path: " / ").
    QString ShownText() const;
    CScanProgressList* List() const { return m_list; }

  signals:
    void Finished();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    CScanProgressList* m_list = nullptr;
};
