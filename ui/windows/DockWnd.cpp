/*
 * Implements a panel that is either a child of the main window or a window of its own. Which of
 * the two it is follows from the widget's window flag, so Dock and Float switch by reparenting,
 * then place and show the panel, save its state and stamp the activation. The main window is
 * reached through the services and may be absent, so it is checked before use. Moves and resizes
 * while floating only set a flag, and SaveLayout writes the placement later.
 */
#include "ui/windows/DockWnd.h"

#include <QEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "platform/Clock.h"
#include "ui/windows/MasterWndHost.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"
#include "ui/windows/WindowPlacement.h"

namespace {

// Per panel: floating or docked, and the show command of the floating window (any value:
// unknown commands show it normally).
constexpr SettingFamily<BoolSetting> kFloating{BoolSetting{"FWDIM_%sISFLOATING", false}};
// Unset means no floating placement was saved; CreatePanel and Float then open over the dock area.
constexpr SettingFamily<IntSetting> kFloatingState{IntSetting{"FWDIM_%sSTATE", ui::kUnsetPosition}};

// The glyph words, 7 rows high, one string per row; '#' is a set pixel.
struct GlyphLetter {
    int width;
    const char* rows[7];
};
constexpr GlyphLetter kF = {4, {"####", "#...", "#...", "###.", "#...", "#...", "#..."}};
constexpr GlyphLetter kL = {1, {"#", "#", "#", "#", "#", "#", "#"}};
constexpr GlyphLetter kO = {4, {"....", "....", ".##.", "#..#", "#..#", "#..#", ".##."}};
constexpr GlyphLetter kA = {4, {"....", "....", ".##.", "...#", ".###", "#..#", ".###"}};
constexpr GlyphLetter kT = {3, {".#.", ".#.", "###", ".#.", ".#.", ".#.", "..#"}};
constexpr GlyphLetter kD = {4, {"###.", "#..#", "#..#", "#..#", "#..#", "#..#", "###."}};
constexpr GlyphLetter kC = {4, {"....", "....", ".###", "#...", "#...", "#...", ".###"}};
constexpr GlyphLetter kK = {4, {"#...", "#...", "#..#", "#.#.", "##..", "#.#.", "#..#"}};
constexpr const GlyphLetter* kFloatWord[] = {&kF, &kL, &kO, &kA, &kT};
constexpr const GlyphLetter* kDockWord[] = {&kD, &kO, &kC, &kK};

// Each letter advances x by its width plus one blank column. Clear pixels are not painted, so the
// strip shows through.
template <size_t N>
void DrawWord(QPainter& p, const GlyphLetter* const (&word)[N], int x, int top,
              const QColor& color) {
    for (const GlyphLetter* letter : word) {
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < letter->width; ++col) {
                if (letter->rows[row][col] == '#') p.fillRect(x + col, top + row, 1, 1, color);
            }
        }
        x += letter->width + 1;
    }
}

}  // namespace

CDockWnd::CDockWnd(std::string panelName)
    : QWidget(nullptr), m_panelName(std::move(panelName)), m_activationTick(platform::NowMs()) {
    setAttribute(Qt::WA_DeleteOnClose);
}

// The panel leaves the host's list first, then the widget tree, and only then may the host choose
// what to show. The QWidget destructor would detach it too, but only after this body has run. A
// floating panel also has the main window as its parent, so it is detached here as well.
CDockWnd::~CDockWnd() {
    IMasterWndHost* host = services().masterWnd;
    if (!host) return;
    host->RemovePanel(this);
    // Out of the main window's children before it picks the panel to show.
    if (parentWidget() == host->Widget()) {
        hide();
        setParent(nullptr);
    }
    host->ShowTopPanel();
}

bool CDockWnd::EnsureDocked() {
    return IsDocked() ? true : Dock();
}

void CDockWnd::SaveLayout() {
    if (!m_moved) return;
    m_moved = false;
    SaveState();
}

// A widget without a parent is a window too, so a newly constructed panel counts as floating until
// Dock gives it a parent.
bool CDockWnd::IsDocked() const {
    return !isWindow();
}

// The result is used as an outer rectangle: callers pass it through ClientFromOuter, so the frame,
// not the client area, covers the dock area.
QRect CDockWnd::DockRectOnScreen() const {
    IMasterWndHost* host = services().masterWnd;
    if (!host || !host->Widget()) return ui::OuterFromClient(QRect(0, 0, 400, 300));
    QRect r = host->GetDockRect(const_cast<CDockWnd*>(this));
    r.moveTopLeft(host->Widget()->mapToGlobal(r.topLeft()));
    return r;
}

bool CDockWnd::CreatePanel(const std::string& title, const QIcon& smallIcon) {
    const bool floating = services().settings && services().settings->Get(kFloating(m_panelName));
    const std::optional<QRect> stored = ui::ReadPlacement("FWDIM_" + m_panelName);
    int32_t state = ReadSetting(kFloatingState(m_panelName));

    setWindowTitle(ui::ToQString(title));
    if (!smallIcon.isNull()) setWindowIcon(smallIcon);

    IMasterWndHost* host = services().masterWnd;
    if (floating) {
        QRect outer;
        if (stored && state != ui::kUnsetPosition) {
            outer = ui::BringOntoScreen(*stored);
        } else {
            outer = DockRectOnScreen();
            state = ui::kShow;
        }
        // With Qt::Window the panel keeps its own frame although the main window owns it.
        // Reparenting hides a widget, so the show command has to come afterwards.
        setParent(host ? host->Widget() : nullptr, Qt::Window);
        setGeometry(ui::ClientFromOuter(outer));
        ui::ApplyShowCommand(this, state);
    } else {
        Dock();
    }
    if (host) host->OnPanelActivated(this);
    return true;
}

bool CDockWnd::Dock() {
    IMasterWndHost* host = services().masterWnd;
    QWidget* main = host ? host->Widget() : nullptr;
    if (main) {
        setParent(main, Qt::Widget);
        setGeometry(host->GetDockRect(this));
    }
    show();
    raise();
    // Saved after the reparenting, because SaveState asks IsDocked. For a docked panel it writes
    // only the flag, so the last saved floating placement stays available to Float.
    SaveState();
    if (host) host->ShowTopPanel();
    NoteActivation();
    if (host) host->Invalidate(false);
    return true;
}

void CDockWnd::Activate() {
    if (!isWindow()) return;
    raise();
    activateWindow();
}

bool CDockWnd::Float() {
    // Brings an already floating panel forward; for a docked one it does nothing, as it is not a
    // window yet. The second call below covers that case.
    Activate();
    IMasterWndHost* host = services().masterWnd;
    std::optional<QRect> stored = ui::ReadPlacement("FWDIM_" + m_panelName);
    int32_t state = ReadSetting(kFloatingState(m_panelName));
    QRect outer;
    if (!stored || state == ui::kUnsetPosition) {
        outer = DockRectOnScreen();
        state = ui::kShow;
    } else {
        outer = ui::BringOntoScreen(*stored);
    }
    setParent(host ? host->Widget() : nullptr, Qt::Window);
    setGeometry(ui::ClientFromOuter(outer));
    ui::ApplyShowCommand(this, state);

    SaveState();
    if (host) host->ShowTopPanel();
    NoteActivation();
    Activate();
    if (host) host->Invalidate(false);
    return true;
}

// The same rectangle PaintStatusStrip draws the text in; keep the two equal. A 300 by 200 panel
// repaints x 4 to 279 and y 183 to 199.
void CDockWnd::InvalidateStatusStrip() {
    update(QRect(4, height() - 17, std::max(0, width() - 20 - 4), 17));
}

void CDockWnd::SaveState() {
    if (!services().settings) return;
    const bool docked = IsDocked();
    services().settings->Set(kFloating(m_panelName), !docked);
    if (docked) return;
    // The outer rectangle is stored because CreatePanel and Float convert it back with
    // ClientFromOuter.
    ui::WritePlacement("FWDIM_" + m_panelName, ui::OuterFromClient(ui::NormalClientRect(this)));
    services().settings->Set(kFloatingState(m_panelName), ui::ShowCommandOf(this));
}

void CDockWnd::Stamp() {
    m_activationTick = platform::NowMs();
    m_activationOrder = ui::NextActivationOrder();
}

void CDockWnd::NoteActivation() {
    if (g_appClosing) return;
    Stamp();
    IMasterWndHost* host = services().masterWnd;
    if (!host) return;
    if (IsDocked()) {
        host->BringToTop();
        host->ShowTopPanel();
    }
    host->Invalidate(true);
}

void CDockWnd::BringToFront() {
    raise();
    if (!IsDocked() && !g_appClosing) activateWindow();
    // Needed besides changeEvent, which skips docked panels and hears nothing when the window was
    // active already.
    NoteActivation();
}

// The hit area is the tab PaintStatusStrip draws, so their numbers must match. In a 400 by 300
// client area it spans x 337 to 372 at y 282 and narrows to 341 to 368 at y 291.
bool CDockWnd::GlyphHit(int clientWidth, int clientHeight, QPoint point) {
    const int fromBottom = clientHeight - point.y();
    if (fromBottom < 9 || fromBottom > 18) return false;
    const int inset = (18 - fromBottom) / 2;
    return point.x() >= clientWidth - 63 + inset && point.x() <= clientWidth - 28 - inset;
}

// A docked panel other than the named one gets a grip only when it is as wide as the main window.
bool CDockWnd::HasSizeGrip() const {
    if (!IsDocked()) return true;
    if (m_panelName == "HotlistWnd") return true;
    IMasterWndHost* host = services().masterWnd;
    return host && host->Widget() && width() == host->Widget()->width();
}

void CDockWnd::EraseStrip(QPainter& painter) {
    painter.fillRect(0, height() - kStripHeight, width(), kStripHeight,
                     ui::SystemColor(ui::SysColor::BtnFace));
}

// Does not fill the strip, so it must be erased beforehand. The text area reaches under the glyph,
// which is therefore drawn after the text.
void CDockWnd::PaintStatusStrip(QPainter& painter, const std::string& text) {
    using ui::SysColor;
    using ui::SystemColor;
    const int w = width();
    const int h = height();
    painter.save();
    painter.setFont(ui::ProgramNormalFont());
    painter.setPen(SystemColor(SysColor::BtnText));
    painter.setBackground(SystemColor(SysColor::BtnFace));
    painter.drawText(QRect(4, h - 17, std::max(0, w - 20 - 4), 17),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, ui::ToQString(text));
    painter.restore();

    const QColor ink = SystemColor(SysColor::BtnText);
    const QColor light = SystemColor(SysColor::BtnHighlight);
    const QColor shadow = SystemColor(SysColor::BtnShadow);
    // FLOAT is 20 pixels wide and DOCK 19, so they start one pixel apart and both end at w - 38 +
    // 1.
    if (IsDocked()) {
        DrawWord(painter, kFloatWord, w - 56, h - 17, ink);
    } else {
        DrawWord(painter, kDockWord, w - 55, h - 17, ink);
    }
    // The tab around the word, open at the top, narrowing by a pixel a side every two rows.
    for (int fromBottom = 18; fromBottom >= 9; --fromBottom) {
        const int inset = (18 - fromBottom) / 2;
        const int y = h - fromBottom;
        painter.fillRect(w - 63 + inset, y, 1, 1, light);
        painter.fillRect(w - 28 - inset, y, 1, 1, shadow);
    }
    // Closes the tab between its lowest edge pixels, w - 59 and w - 32, where the inset has
    // reached 4.
    painter.fillRect(w - 59, h - 9, 28, 1, shadow);

    if (HasSizeGrip()) ui::DrawSizeGrip(painter, w, h);
}

void CDockWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    EraseStrip(painter);
}

void CDockWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton &&
        GlyphHit(width(), height(), event->position().toPoint())) {
        if (IsDocked()) {
            Float();
        } else {
            Dock();
        }
    }
    QWidget::mousePressEvent(event);
}

void CDockWnd::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Geometry set by code arrives here too, so the flag can be set without a drag by the user.
    if (!IsDocked()) m_moved = true;
}

void CDockWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!IsDocked()) m_moved = true;
}

void CDockWnd::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event also comes when activation is lost, and reaches docked panels when the main
    // window's activation changes; both are filtered out.
    if (event->type() == QEvent::ActivationChange && isWindow() && isActiveWindow())
        NoteActivation();
}
