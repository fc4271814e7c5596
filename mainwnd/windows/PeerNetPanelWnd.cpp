/*
 * Shows the state of the peer network engine as buttons, radio buttons and painted text, and
 * passes the user's choices to that engine. Clicks arrive in OnCommand; Connect, Disconnect and
 * the two mode choices then go through Refresh, which reads the engine back, sets the controls and
 * schedules a paint when something changed. The texts and icons inside the groups are not child
 * widgets: paintEvent draws them from the engine, the language table and the state the last
 * Refresh stored. Controls and painted text share the left edge that Layout computes, so both move
 * together.
 */
#include "mainwnd/windows/PeerNetPanelWnd.h"

#include <QGroupBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <map>
#include <utility>

#include "core/LanguageTable.h"
#include "mainwnd/windows/DialogUnits.h"
#include "mainwnd/windows/ScreenNameDlg.h"
#include "peernet/PeerNetControl.h"
#include "ui/windows/DockWnd.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr int kTextConnect = 2600;
constexpr int kTextRefresh = 2601;
constexpr int kTextDisconnect = 2602;
constexpr int kTextChange = 2603;
constexpr int kTextSecondary = 2604;
constexpr int kTextPrimary = 2605;
constexpr int kTextStatusGroup = 2606;
constexpr int kTextIdentityGroup = 2607;
constexpr int kTextTypeGroup = 2608;
constexpr int kTextScreenName = 2609;
constexpr int kTextSecondaryExplained = 2610;
constexpr int kTextPrimaryExplained = 2611;
constexpr int kTextReasons = 2612;
constexpr int kTextReasonCpu = 2613;
constexpr int kTextReasonConnection = 2614;
constexpr int kTextReasonTcp = 2615;
constexpr int kTextReasonUdp = 2616;
constexpr int kTextMoreHelp = 2617;
constexpr int kTextReasonProxy = 2618;

constexpr int kIconSize = 32;

// The state icons: a screen above, a globe below; grey offline, amber and pale while finding
// connections, green when connected.
QColor IconColor(int id) {
    // Both ids of a pair share one colour. The idle pair, 335 and 336, has no case of its own and
    // takes the pale default.
    switch (id) {
        case 329:
        case 330:
            return QColor(0x80, 0x80, 0x80);
        case 331:
        case 332:
            return QColor(0xF2, 0xB1, 0x1E);
        case 333:
        case 334:
            return QColor(0x3C, 0x9D, 0x4A);
        default:
            return QColor(0xD8, 0xD8, 0xD0);
    }
}

// The parity of the id picks the shape: odd ids such as 329 give the screen, even ones such as 330
// the globe. A new pair must therefore start with an odd number for its upper icon.
QPixmap DrawIcon(int id) {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor face = IconColor(id);
    const QColor ink = face.darker(190);
    p.setPen(QPen(ink, 1.5));
    p.setBrush(face);
    if (id % 2 == 1) {
        // The screen and its foot.
        p.drawRoundedRect(QRectF(3.5, 3.5, 25, 18), 2, 2);
        p.setBrush(ink);
        p.drawRect(QRectF(13.5, 21.5, 5, 4));
        p.drawRect(QRectF(8.5, 25.5, 15, 3));
    } else {
        // The globe with its meridian and parallels.
        const QRectF globe(3.5, 3.5, 25, 25);
        p.drawEllipse(globe);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(10.5, 3.5, 11, 25));
        p.drawLine(QPointF(4, 16), QPointF(28, 16));
        QPainterPath parallels;
        parallels.moveTo(6, 9.5);
        parallels.quadTo(16, 12.5, 26, 9.5);
        parallels.moveTo(6, 22.5);
        parallels.quadTo(16, 19.5, 26, 22.5);
        p.drawPath(parallels);
    }
    return pixmap;
}

// Each icon is drawn once, on first use, and kept for the rest of the run. The returned reference
// stays valid because inserting into a std::map does not move its other entries.
const QPixmap& Icon(int id) {
    static std::map<int, QPixmap> icons;
    auto it = icons.find(id);
    if (it == icons.end()) it = icons.emplace(id, DrawIcon(id)).first;
    return it->second;
}

}  // namespace

CPeerNetPanelWnd::CPeerNetPanelWnd(QWidget* parent)
    : QWidget(parent),
      m_connect(new QPushButton(ui::LangQText(kTextConnect), this)),
      m_disconnect(new QPushButton(ui::LangQText(kTextDisconnect), this)),
      m_change(new QPushButton(ui::LangQText(kTextChange), this)),
      m_secondary(new QRadioButton(ui::LangQText(kTextSecondary), this)),
      m_primary(new QRadioButton(ui::LangQText(kTextPrimary), this)),
      m_statusGroup(new QGroupBox(ui::LangQText(kTextStatusGroup), this)),
      m_identityGroup(new QGroupBox(ui::LangQText(kTextIdentityGroup), this)),
      m_typeGroup(new QGroupBox(ui::LangQText(kTextTypeGroup), this)) {
    setCursor(Qt::ArrowCursor);
    const struct {
        QWidget* control;
        int id;
        const char* name;
    } controls[] = {
        {m_connect, kIdConnect, "connect"},
        {m_disconnect, kIdDisconnect, "disconnect"},
        {m_change, kIdChange, "change"},
        {m_secondary, kIdSecondary, "secondary"},
        {m_primary, kIdPrimary, "primary"},
        {m_statusGroup, kIdStatusGroup, "statusGroup"},
        {m_identityGroup, kIdIdentityGroup, "identityGroup"},
        {m_typeGroup, kIdTypeGroup, "typeGroup"},
    };
    for (const auto& c : controls) {
        c.control->setObjectName(QString::fromLatin1(c.name));
        c.control->setProperty("controlId", c.id);
        c.control->setFont(ui::ProgramNormalFont());
        // The group boxes fail this cast and so send no command. The id is copied into the lambda
        // because the table is local to the constructor.
        if (auto* button = qobject_cast<QAbstractButton*>(c.control)) {
            const int id = c.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        }
    }
    // Group boxes are frames behind the controls, not their parents.
    for (QGroupBox* group : {m_typeGroup, m_identityGroup, m_statusGroup}) group->lower();
    // Inside a dialog an auto-default button would react to Enter; these must be pressed on
    // purpose.
    for (QPushButton* button : {m_connect, m_disconnect, m_change}) button->setAutoDefault(false);
    Layout();
    // The stored state is still kNoState here, so this first call sets the texts and enabled
    // states of the buttons. Being called from the constructor, it runs this class's Refresh even
    // when a derived class overrides it.
    Refresh();
}

// Looked up afresh by each method that needs it and not stored, since the engine can go away while
// the panel lives. The result may be null, and callers must check it.
IPeerNetControl* CPeerNetPanelWnd::Engine() {
    return services().peerNet;
}

int CPeerNetPanelWnd::X(int units) const {
    return m_left + ui::DialogUnitsX(units);
}

int CPeerNetPanelWnd::Y(int units) {
    return ui::DialogUnitsY(units);
}

// Takes the four edges, not a position and a size: (44, 39, 299, 52) is 255 units wide and 13
// high. The shift by m_left comes after the conversion because m_left is already in pixels.
QRect CPeerNetPanelWnd::UnitRect(int left, int top, int right, int bottom) const {
    return mainwnd::DialogUnitsRect(QRect(left, top, right - left, bottom - top))
        .translated(m_left, 0);
}

void CPeerNetPanelWnd::Place(QWidget* control, int x, int y, int width, int height) {
    control->setGeometry(UnitRect(x, y, x + width, y + height));
}

void CPeerNetPanelWnd::Layout() {
    // Centres the content by taking half its width, 159 units, from the middle of the panel. If
    // 159 units come to 300 pixels, a panel 800 wide gets a left edge of 100; one 500 wide would
    // get -50 and is held at 0, so the left side stays visible and the right is cut.
    m_left = std::max(0, width() / 2 - ui::DialogUnitsX(159));
    Place(m_connect, 0, 4, 155, 14);
    Place(m_disconnect, 164, 4, 155, 14);
    Place(m_change, 222, 100, 82, 14);
    Place(m_secondary, 10, 143, 170, 10);
    Place(m_primary, 10, 195, 170, 10);
    Place(m_statusGroup, 1, 24, 318, 55);
    Place(m_identityGroup, 1, 86, 318, 38);
    Place(m_typeGroup, 1, 130, 318, 138);
}

void CPeerNetPanelWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void CPeerNetPanelWnd::Refresh() {
    IPeerNetControl* engine = Engine();
    // Without an engine the panel behaves as if disconnected: state 0 and not primary, so Connect
    // is enabled and Disconnect is not.
    const int state = engine ? engine->GetConnectionState() : 0;
    const bool primary = engine && engine->IsPrimary();
    // A change of mode at the same state (a connecting secondary made a connecting primary)
    // changes what Connect does too.
    if (state != m_lastState || primary != m_lastPrimary) {
        // These two also steer the painting: IconsToPaint and OnSecondStep go by the stored state
        // and do not ask the engine, so the icons change only after a Refresh has seen the new
        // state.
        m_lastState = state;
        m_lastPrimary = primary;
        update();
        if (state == 0) {
            m_connect->setText(ui::LangQText(kTextConnect));
            m_connect->setEnabled(true);
            m_disconnect->setEnabled(false);
        } else if (primary) {
            // A primary that is connecting or connected can only be stopped; only a secondary gets
            // the Refresh button.
            m_connect->setText(ui::LangQText(kTextConnect));
            m_connect->setEnabled(false);
            m_disconnect->setEnabled(true);
        } else {
            m_connect->setText(ui::LangQText(kTextRefresh));
            m_connect->setEnabled(true);
            m_disconnect->setEnabled(true);
        }
    }
    if (!engine) return;
    // Compared apart from the state, and kept only to notice a change; paintEvent asks the engine
    // for the text again.
    if (std::string caption = engine->FormatStateCaption(); caption != m_lastCaption) {
        m_lastCaption = std::move(caption);
        update();
    }
    QRadioButton* mode = primary ? m_primary : m_secondary;
    QRadioButton* other = primary ? m_secondary : m_primary;
    // A button the user is holding down is left alone until the click is complete. Setting the
    // check from code does not emit clicked, so this cannot run OnCommand again.
    if (!mode->isChecked() && !mode->isDown()) {
        mode->setChecked(true);
        other->setChecked(false);
        update();
    }
}

// The corners given to QRect are inclusive, hence the two -1. The height spans two icons of 32
// pixels stacked from Y(35), which must match where paintEvent draws them.
QRect CPeerNetPanelWnd::IconRect() const {
    // Both icons whole, with the margin left of them.
    return QRect(QPoint(X(11), Y(24)), QPoint(X(13) + kIconSize - 1, Y(35) + 2 * kIconSize - 1));
}

// Only state 1 blinks. Nothing is flipped here: the update leads to a paint that meets IconRect,
// and that paint moves the blink on. The strip is repainted only when the direct parent is a
// CDockWnd.
void CPeerNetPanelWnd::OnSecondStep() {
    if (m_lastState != 1) return;
    update(IconRect());
    if (auto* window = qobject_cast<CDockWnd*>(parentWidget())) window->InvalidateStatusStrip();
}

void CPeerNetPanelWnd::RepaintCaption() {
    update(UnitRect(44, 27, 299, 58));
}

// Also the entry for callers that hold only a control id; ids without a case, such as those of the
// group boxes, do nothing.
void CPeerNetPanelWnd::OnCommand(int id) {
    IPeerNetControl* engine = Engine();
    switch (id) {
        case kIdConnect:
            // A running secondary cycles its uplink.
            if (engine) engine->Start();
            Refresh();
            break;
        case kIdDisconnect:
            if (engine) engine->Stop();
            Refresh();
            break;
        case kIdChange:
            ChangeScreenName();
            break;
        case kIdSecondary:
            ChooseSecondary();
            break;
        case kIdPrimary:
            ChoosePrimary();
            break;
        default:
            break;
    }
}

void CPeerNetPanelWnd::ChooseSecondary() {
    if (IPeerNetControl* engine = Engine()) engine->SetSecondaryMode();
    Layout();
    update();
    Refresh();
}

// The engine's mode is changed only when its mask of unmet conditions is zero. By then the click
// has already checked the primary button, so a refusal has to undo that.
void CPeerNetPanelWnd::ChoosePrimary() {
    IPeerNetControl* engine = Engine();
    if (!engine) return;
    if (const uint32_t unmet = engine->UnmetPrimaryPrerequisites(); unmet != 0) {
        ShowReasons(unmet);
        // The choice the click made goes back to the engine's mode.
        Refresh();
        return;
    }
    engine->SetPrimaryMode();
    Layout();
    update();
    Refresh();
}

// Adds one line for each bit set in the mask, in the order of the table. With kNoTcpPort and
// kSlowCpu both set, the text is the heading, a blank line, the CPU line, the TCP line, a blank
// line and the help hint.
void CPeerNetPanelWnd::ShowReasons(uint32_t unmet) {
    std::string text = std::string(LangText(kTextReasons)) + "\r\n\r\n";
    const struct {
        uint32_t bit;
        int slot;
    } reasons[] = {
        {IPeerNetControl::kSlowCpu, kTextReasonCpu},
        {IPeerNetControl::kSlowConnection, kTextReasonConnection},
        {IPeerNetControl::kProxy, kTextReasonProxy},
        {IPeerNetControl::kNoTcpPort, kTextReasonTcp},
        {IPeerNetControl::kNoUdpPort, kTextReasonUdp},
    };
    for (const auto& reason : reasons)
        if (unmet & reason.bit) text += std::string(LangText(reason.slot)) + "\r\n";
    text += "\r\n";
    text += LangText(kTextMoreHelp);
    ui::Prompts().Message(this, "Tulgo", text, ui::PromptIcon::Information, ui::PromptButtons::Ok);
}

void CPeerNetPanelWnd::ChangeScreenName() {
    IPeerNetControl* engine = Engine();
    if (!engine) return;
    const std::optional<std::string> name = CScreenNameDlg::Ask(this, engine->GetScreenName());
    // Cancel, or nothing left of what was typed.
    if (!name || name->empty()) return;
    // The engine may have gone while the dialog was open.
    if (IPeerNetControl* still = Engine()) still->SetScreenName(*name);
    // The name is painted text and Refresh does not compare it, so the repaint has to be asked for
    // here.
    update();
}

std::string CPeerNetPanelWnd::CaptionText() const {
    IPeerNetControl* engine = Engine();
    return engine ? engine->FormatStateCaption() : std::string();
}

std::string CPeerNetPanelWnd::DetailText() const {
    IPeerNetControl* engine = Engine();
    return engine ? engine->FormatStateDetail() : std::string();
}

std::string CPeerNetPanelWnd::ScreenNameLine() const {
    IPeerNetControl* engine = Engine();
    return std::string(LangText(kTextScreenName)) + "  " +
           (engine ? engine->GetScreenName() : std::string());
}

// Call this once for each paint of the icons: in state 1 every call flips m_blink. Starting from
// false, the first call gives the finding pair, the second the idle pair, and so on.
std::array<int, 2> CPeerNetPanelWnd::IconsToPaint() {
    switch (m_lastState) {
        case 0:
            return kIconsOffline;
        case 2:
            return kIconsConnected;
        case 1:
            m_blink = !m_blink;
            return m_blink ? kIconsFinding : kIconsIdle;
        default:
            return kIconsIdle;
    }
}

QPushButton* CPeerNetPanelWnd::Button(int id) const {
    switch (id) {
        case kIdConnect:
            return m_connect;
        case kIdDisconnect:
            return m_disconnect;
        case kIdChange:
            return m_change;
        default:
            return nullptr;
    }
}

QRadioButton* CPeerNetPanelWnd::Choice(int id) const {
    if (id == kIdSecondary) return m_secondary;
    if (id == kIdPrimary) return m_primary;
    return nullptr;
}

void CPeerNetPanelWnd::paintEvent(QPaintEvent* event) {
    using ui::SysColor;
    QPainter painter(this);
    painter.fillRect(event->rect(), ui::SystemColor(SysColor::BtnFace));
    painter.setPen(ui::SystemColor(SysColor::BtnText));

    painter.setFont(ui::ProgramLargeFont());
    painter.drawText(UnitRect(44, 39, 299, 52),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ui::ToQString(CaptionText()));
    painter.setFont(ui::ProgramNormalFont());
    // A long detail (what to do) wraps in the rest of the status group.
    painter.drawText(UnitRect(44, 53, 299, 78), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     ui::ToQString(DetailText()));
    painter.setFont(ui::ProgramDynFont());
    painter.drawText(UnitRect(27, 102, 207, 113), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     ui::ToQString(ScreenNameLine()));
    // The explanations belong to the radio buttons but are painted, so they have to be left out by
    // hand when the choice is hidden. isHidden tells whether the button itself was hidden, not
    // whether a parent is.
    if (!m_secondary->isHidden()) {
        painter.setFont(ui::ProgramNormalFont());
        painter.drawText(UnitRect(23, 154, 300, 188),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         ui::LangQText(kTextSecondaryExplained));
        painter.drawText(UnitRect(23, 207, 307, 263),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         ui::LangQText(kTextPrimaryExplained));
    }
    // The blink moves on only with a paint that shows the icons, so it changes once a second
    // whatever else is repainted in between.
    if (event->region().intersects(IconRect())) {
        m_painted = IconsToPaint();
        painter.drawPixmap(X(13), Y(35), Icon(m_painted[0]));
        // The lower icon is offset by pixels, not dialog units, so the two touch whatever the font
        // size.
        painter.drawPixmap(X(13), Y(35) + kIconSize, Icon(m_painted[1]));
    }
}
