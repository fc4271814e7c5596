/*
 * Fills and paints a small floating window of fixed text rows, two of which act as links.
 * ShowAbout() gathers the settings and socket strings and creates the window; Lines() builds the
 * rows from them again for each paint. Rows are given in dialog units and turned into pixels when
 * they are painted or tested against the mouse. The link areas are stated apart from the rows they
 * lie on, so the two must be changed together.
 */
#include "mainwnd/windows/AboutWnd.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cstdio>

#include "core/DesktopOpen.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "core/TulgoApp.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/MainIcons.h"
#include "ui/windows/ColorRef.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr int kTextTitle = 1640;
constexpr int kTextVersion = 1641;
constexpr int kTextNotice1 = 1642;
constexpr int kTextNotice2 = 1643;
constexpr int kTextCpuSpeed = 1644;
constexpr int kTextVisitUs = 1645;
constexpr int kTextAboutOk = 11100;

// The maker's web site; like the product's, only a host name is taken from the setting.
constexpr StringSetting kMakerWebSiteHost{"MakerWebSiteHost", "www.tulgo.com"};

// Every line runs from x 37 to x 195.
constexpr int kLineLeft = 37;
constexpr int kLineRight = 195;

// Takes the top and bottom edges and gives QRect the height it wants: Row(6, 14) is 158 units wide
// and 8 high.
QRect Row(int top, int bottom) {
    return QRect(kLineLeft, top, kLineRight - kLineLeft, bottom - top);
}

}  // namespace

// A version holds its major number in the low byte and its minor number above it, so 0x0102 prints
// as 2.1. Text beyond 1023 characters is cut, and snprintf still ends it with a zero.
std::string FormatSocketsText(const platform::SocketLayerInfo& info) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Windows Socket Info:\r\nCalled Version:  %d.%d\r\nHigh Version:  %d.%d\r\n"
                  "Implementation Desc:  %s\r\nSystem Status:  %s\r\nMax Sockets:  %d\r\n"
                  "Max UDP DG:  %d\r\nVendor Info:  %s\r\n",
                  info.version & 0xFF, info.version >> 8, info.highVersion & 0xFF,
                  info.highVersion >> 8, info.implementation.c_str(), info.systemStatus.c_str(),
                  info.maxSockets, info.maxDatagram, info.vendor.c_str());
    return text;
}

CAboutWnd::CAboutWnd(uint32_t cpuMhz) : CFloatWnd("About"), m_cpuMhz(cpuMhz) {
    // Without tracking, Qt sends moves only while a button is held, and the hand cursor would not
    // appear over the links.
    setMouseTracking(true);
}

// Call it once per object, since each call adds another OK button as a child. The strings are set
// before the window is created because painting and clicks read only these members.
bool CAboutWnd::ShowAbout() {
    m_socketsText = FormatSocketsText(platform::ReadSocketLayerInfo());
    m_productAddress = WebSiteUrl("/");
    m_makerAddress = PageOnHost(ReadSetting(kMakerWebSiteHost), "/");

    m_ok = new QPushButton(ui::ToQString(LangText(kTextAboutOk)), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    mainwnd::PlaceInDialogUnits(m_ok, 78, 156, 50, 14);
    // close() sends a close event, so the button also goes through closeEvent() and its OnTick().
    connect(m_ok, &QPushButton::clicked, this, &QWidget::close);

    setFont(ui::ProgramNormalFont());
    return CreateFloat(QSize(ui::DialogUnitsX(200), ui::DialogUnitsY(180)), LangText(kTextTitle),
                       mainwnd::ProgramIcon());
}

std::vector<CAboutWnd::Line> CAboutWnd::Lines() const {
    std::vector<Line> lines;
    lines.push_back({Row(6, 14), LangText(kTextVersion)});
    lines.push_back({Row(15, 23), LangText(kTextNotice1)});
    lines.push_back({Row(24, 32), LangText(kTextNotice2)});
    // An unmeasured clock leaves its row out; the rows below keep their fixed places, so the space
    // from 32 to 55 stays blank.
    if (m_cpuMhz != 0) {
        char cpu[128];
        std::snprintf(cpu, sizeof cpu, "%s %d MHz", LangText(kTextCpuSpeed),
                      static_cast<int>(m_cpuMhz));
        lines.push_back({Row(39, 50), cpu});
    }
    lines.push_back({Row(55, 112), m_socketsText});
    lines.push_back({Row(120, 128), LangText(kTextVisitUs)});
    lines.push_back({Row(129, 137), m_productAddress, true});
    lines.push_back({Row(137, 145), m_makerAddress, true});
    return lines;
}

// Covers the row Lines() gives the product address, but only up to x 119, so the right part of
// that row does not react.
QRect CAboutWnd::ProductLinkRect() {
    return mainwnd::DialogUnitsRect(QRect(kLineLeft, 129, 119 - kLineLeft, 8));
}

QRect CAboutWnd::MakerLinkRect() {
    return mainwnd::DialogUnitsRect(QRect(kLineLeft, 137, 127 - kLineLeft, 8));
}

void CAboutWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
    painter.setFont(ui::ProgramNormalFont());
    for (const Line& line : Lines()) {
        painter.setPen(line.link ? ui::ToQColor(kLinkColorRef)
                                 : ui::SystemColor(ui::SysColor::BtnText));
        const QRect r = mainwnd::DialogUnitsRect(line.units);
        // The sockets block is the one text of several lines: drawn from its top, and on into
        // the gap below its rectangle, which its eight lines overfill by one. Every other line
        // is one line, centred in its rectangle. "&" is never a mnemonic here.
        QString text = ui::ToQString(line.text);
        if (text.contains(QLatin1Char('\n'))) {
            text.remove(QLatin1Char('\r'));
            painter.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
        } else {
            painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
    }
    // The icon's place scales with the dialog units, but its size stays 32 by 32 pixels.
    mainwnd::ProgramIcon().paint(&painter, QRect(ui::DialogUnitsX(8), ui::DialogUnitsY(7), 32, 32));
}

void CAboutWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        const std::string* address = nullptr;
        if (ProductLinkRect().contains(at)) address = &m_productAddress;
        // Tested second, so the maker's address wins should rounding to pixels make the two areas
        // touch.
        if (MakerLinkRect().contains(at)) address = &m_makerAddress;
        if (address) {
            // An address that is not a web address (no host setting) shows and opens nothing.
            if (!address->empty()) OpenWebAddressOrSay(*address, *address);
            return;
        }
    }
    CFloatWnd::mousePressEvent(event);
}

void CAboutWnd::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (ProductLinkRect().contains(at) || MakerLinkRect().contains(at)) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    CFloatWnd::mouseMoveEvent(event);
}

void CAboutWnd::closeEvent(QCloseEvent* event) {
    // A window moved since the last idle pass keeps its new place.
    OnTick();
    CFloatWnd::closeEvent(event);
}
