#pragma once
#include <QRect>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

class IPeerNetControl;
class QGroupBox;
class QPushButton;
class QRadioButton;

// The peer tab of the Networks window: the engine's state with its two icons, caption and
// detail line, the screen name, Connect (Refresh while a secondary runs), Disconnect and
// Change, and the choice between a secondary and a primary connection.
class CPeerNetPanelWnd : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kIdConnect = 1501;
    static constexpr int kIdDisconnect = 1502;
    static constexpr int kIdChange = 1504;
    static constexpr int kIdSecondary = 1506;
    static constexpr int kIdPrimary = 1507;
    static constexpr int kIdStatusGroup = 1508;
    static constexpr int kIdIdentityGroup = 1510;
    static constexpr int kIdTypeGroup = 1511;

    // The state icons, upper and lower, by their resource numbers.
    static constexpr std::array<int, 2> kIconsOffline = {329, 330};
    static constexpr std::array<int, 2> kIconsConnected = {333, 334};
    static constexpr std::array<int, 2> kIconsFinding = {331, 332};
    static constexpr std::array<int, 2> kIconsIdle = {335, 336};

    // What the last refresh showed before any: no state, so the first one always updates.
    static constexpr int kNoState = 5;
    // The content's height in dialog units (the bottom of the connection-type group).
    static constexpr int kContentHeightUnits = 268;

    explicit CPeerNetPanelWnd(QWidget* parent);

    // Follows the engine: the buttons by its connection state, the choice by its mode. After
    // every command, and at every layout pass of the Networks window.
    virtual void Refresh();
    // Once a second: while connecting, the icons change and the status strip is repainted.
    void OnSecondStep();
    // The state caption and detail are painted again.
    void RepaintCaption();
    // A control's command by its id.
    void OnCommand(int id);

    std::string CaptionText() const;
    std::string DetailText() const;
    // "Screen Name:  NAME".
    std::string ScreenNameLine() const;
    int LastState() const { return m_lastState; }
    // The icons painted last, upper and lower; {0, 0} before the first paint.
    std::array<int, 2> PaintedIcons() const { return m_painted; }
    // Where the icons are painted, and what the per-second step repaints.
    QRect IconRect() const;

    QPushButton* Button(int id) const;
    QRadioButton* Choice(int id) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    static IPeerNetControl* Engine();
    // Dialog units of the program font to pixels, x from the centred left edge.
    int X(int units) const;
    static int Y(int units);
    QRect UnitRect(int left, int top, int right, int bottom) const;
    void Place(QWidget* control, int x, int y, int width, int height);
    void Layout();
    void ChooseSecondary();
    void ChoosePrimary();
    void ShowReasons(uint32_t unmet);
    void ChangeScreenName();
    std::array<int, 2> IconsToPaint();

    QPushButton* m_connect;
    QPushButton* m_disconnect;
    QPushButton* m_change;
    QRadioButton* m_secondary;
    QRadioButton* m_primary;
    QGroupBox* m_statusGroup;
    QGroupBox* m_identityGroup;
    QGroupBox* m_typeGroup;
    int m_lastState = kNoState;
    bool m_lastPrimary = false;
    // The caption last shown: it can change within a state (nothing left to try).
    std::string m_lastCaption;
    bool m_blink = false;
    std::array<int, 2> m_painted{};
    int m_left = 0;  // the centred left edge, in pixels
};
