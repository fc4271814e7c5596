#pragma once
// The floating "About" window: program name and version, the legal notice, the icon, the
// estimated processor clock, the socket layer's figures and two web addresses that open in the
// user's browser when clicked.
#include <QRect>
#include <cstdint>
#include <string>
#include <vector>

#include "mainwnd/roles/WindowRole.h"
#include "platform/SocketLayerInfo.h"
#include "ui/windows/FloatWnd.h"

class QPushButton;

class CAboutWnd final : public CFloatWnd, public ISimpleWndRole {
    Q_OBJECT
  public:
    static constexpr int kOkId = 1500;
    // Blue: the colour reference 0xEE0000 is blue, green, red from the high byte down.
    static constexpr uint32_t kLinkColorRef = 0xEE0000;

    // cpuMhz: the measured processor clock, 0 when it was not measured.
    explicit CAboutWnd(uint32_t cpuMhz);

    bool CreateWnd() override { return ShowAbout(); }
    bool ShowAbout();

    // One line of the painted text, its rectangle in dialog units.
    struct Line {
        QRect units;
        std::string text;
        bool link = false;
    };
    std::vector<Line> Lines() const;
    // Where a click opens the product's and the maker's address, in pixels.
    static QRect ProductLinkRect();
    static QRect MakerLinkRect();
    const std::string& ProductAddress() const { return m_productAddress; }
    const std::string& MakerAddress() const { return m_makerAddress; }
    QPushButton* OkButton() const { return m_ok; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    uint32_t m_cpuMhz;
    std::string m_socketsText;
    std::string m_productAddress;
    std::string m_makerAddress;
    QPushButton* m_ok = nullptr;
};

// The socket layer's figures in the sockets block's layout, lines ending CR LF.
std::string FormatSocketsText(const platform::SocketLayerInfo& info);
