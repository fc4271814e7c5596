/*
 * Paints rectangles, texts and icons for code that knows just the abstract canvas, by translating
 * its types and flags to QPainter calls. Program icons are looked up by number and fallback file
 * icons by media kind, in two registries that run an icon's maker at its first request. File icons
 * take two steps: FileIconIndex resolves an extension to a number and DrawFileIcon paints that
 * number. The registries and the file icon cache are function statics shared by all canvases and
 * have no locks, so they belong to one thread.
 */
#include "ui/windows/QtCanvas.h"

#include <QFontMetrics>
#include <QMimeDatabase>
#include <QPainter>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/windows/ColorRef.h"
#include "ui/windows/QtText.h"

namespace ui {
namespace {

// Icons registered with what makes them, made once when first asked for.
template <class Key>
class LazyIcons {
  public:
    void Set(const Key& key, QIcon icon) {
        // Each Set drops the key's entry in the other map, so a key is either an icon or a maker
        // and the last registration wins.
        m_makers.erase(key);
        m_icons[key] = std::move(icon);
    }
    void Set(const Key& key, std::function<QIcon()> make) {
        m_icons.erase(key);
        m_makers[key] = std::move(make);
    }
    // Null when the key has none.
    const QIcon* Find(const Key& key) {
        auto it = m_icons.find(key);
        if (it != m_icons.end()) return &it->second;
        auto maker = m_makers.find(key);
        if (maker == m_makers.end()) return nullptr;
        // Out of the list first: a maker that asks for its own icon finds none.
        const std::function<QIcon()> make = std::move(maker->second);
        m_makers.erase(maker);
        // The result is stored even when it is a null icon, so a maker runs at most once per
        // registration. The returned pointer goes into the map and holds until the key is set
        // again as a maker.
        return &(m_icons[key] = make());
    }

  private:
    std::unordered_map<Key, QIcon> m_icons;
    std::unordered_map<Key, std::function<QIcon()>> m_makers;
};

LazyIcons<uint32_t>& ProgramIcons() {
    static LazyIcons<uint32_t> icons;
    return icons;
}

// File icons by extension: looked up once, kept for the whole run.
struct FileIcons {
    // Maps an extension to a position in the icons list, or to -1 when no icon was found. Icons
    // are appended and not removed, so a number given out stays good.
    std::unordered_map<std::string, int32_t> byExtension;
    std::vector<QIcon> icons;
};

FileIcons& TheFileIcons() {
    static FileIcons icons;
    return icons;
}

constexpr size_t kMaxFileIconExtensions = 4096;

LazyIcons<std::string>& FallbackFileIcons() {
    static LazyIcons<std::string> icons;
    return icons;
}

// The registered icon of the media kind of a type, else the one for any file.
QIcon FallbackFileIcon(const QMimeType& type) {
    auto& icons = FallbackFileIcons();
    // The kind is the part before the slash: "audio/mpeg" gives "audio".
    const std::string kind = type.name().section(QLatin1Char('/'), 0, 0).toStdString();
    const QIcon* icon = icons.Find(kind);
    if (!icon) icon = icons.Find("");
    return icon ? *icon : QIcon();
}

QRect ToQRect(const Rect& r) {
    // Width and height are passed, not the far corner, because QRect counts its right and bottom
    // edges as inside: left 10 and width 5 end at 14.
    return QRect(r.left, r.top, r.Width(), r.Height());
}

int QtFlags(uint32_t format) {
    int flags = 0;
    switch (format & kTextAlignMask) {
        case kTextCentre:
            flags |= Qt::AlignHCenter;
            break;
        case kTextRight:
            flags |= Qt::AlignRight;
            break;
        default:
            flags |= Qt::AlignLeft;
            break;
    }
    flags |= (format & kTextVCentre) ? Qt::AlignVCenter : Qt::AlignTop;
    if (format & kTextSingleLine) flags |= Qt::TextSingleLine;
    if (format & kTextWordBreak) flags |= Qt::TextWordWrap;
    // The flag is a negative one: without it, "&" marks the next letter as a mnemonic instead of
    // being drawn.
    if (!(format & kTextNoPrefix)) flags |= Qt::TextShowMnemonic;
    return flags;
}

}  // namespace

void SetFallbackFileIcon(const std::string& kind, std::function<QIcon()> make) {
    FallbackFileIcons().Set(kind, std::move(make));
}

void SetProgramIcon(uint32_t iconId, const QIcon& icon) {
    ProgramIcons().Set(iconId, icon);
}

void SetProgramIcon(uint32_t iconId, std::function<QIcon()> make) {
    ProgramIcons().Set(iconId, std::move(make));
}

QIcon ProgramIcon(uint32_t iconId) {
    const QIcon* icon = ProgramIcons().Find(iconId);
    return icon ? *icon : QIcon();
}

QtCanvas::QtCanvas(QPainter& painter, const QFont& font) : m_painter(painter), m_font(font) {}

void QtCanvas::FillRect(const Rect& rect, Colour colour) {
    if (rect.Width() <= 0 || rect.Height() <= 0) return;
    m_painter.fillRect(ToQRect(rect), ToQColor(colour));
}

void QtCanvas::SetPixel(int32_t x, int32_t y, Colour colour) {
    m_painter.fillRect(x, y, 1, 1, ToQColor(colour));
}

void QtCanvas::DrawText(std::string_view text, const Rect& rect, uint32_t format, Colour colour) {
    const QRect area = ToQRect(rect);
    if (area.isEmpty()) return;
    QString shown = ToQString(text);
    const QFontMetrics metrics(m_font);
    // The text is shortened before drawing because drawText does not elide by itself. With both
    // flags set, the path form wins and the dots go in the middle.
    if (format & (kTextEndEllipsis | kTextPathEllipsis)) {
        shown = metrics.elidedText(
            shown, (format & kTextPathEllipsis) ? Qt::ElideMiddle : Qt::ElideRight, area.width());
    }
    // Font, pen and clip are put back by restore, so the next drawing call finds the painter as it
    // was. Intersecting keeps a clip the caller has set in force.
    m_painter.save();
    m_painter.setFont(m_font);
    m_painter.setPen(ToQColor(colour));
    m_painter.setClipRect(area, Qt::IntersectClip);
    m_painter.drawText(area, QtFlags(format), shown);
    m_painter.restore();
}

Size QtCanvas::MeasureText(std::string_view text, uint32_t format) {
    const QFontMetrics metrics(m_font);
    // Just the flags that change the size are passed on. Word wrap is left out, so the answer is
    // the unwrapped size whatever the format asks.
    const QSize size = metrics.size(QtFlags(format) & (Qt::TextSingleLine | Qt::TextShowMnemonic),
                                    ToQString(text));
    return Size{size.width(), size.height()};
}

bool QtCanvas::DrawIcon(uint32_t iconId, int32_t x, int32_t y, int32_t width, int32_t height) {
    const QIcon icon = ProgramIcon(iconId);
    // False tells the caller that nothing was painted.
    if (icon.isNull() || width <= 0 || height <= 0) return false;
    icon.paint(&m_painter, QRect(x, y, width, height));
    return true;
}

int32_t QtCanvas::FileIconIndex(std::string_view extension) {
    FileIcons& cache = TheFileIcons();
    const std::string key(extension);
    auto it = cache.byExtension.find(key);
    if (it != cache.byExtension.end()) return it->second;
    static const QMimeDatabase mimes;
    // Matching by extension alone needs no such file on disk; the name "file." is just a carrier
    // for the extension.
    const QMimeType type =
        mimes.mimeTypeForFile("file." + ToQString(extension), QMimeDatabase::MatchExtension);
    // The search goes from the theme's exact icon to its generic one, then to the registered
    // fallback.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = FallbackFileIcon(type);
    // A miss is cached as -1 too, so the theme is not searched again for it; DrawFileIcon ignores
    // that number.
    int32_t index = -1;
    if (!icon.isNull()) {
        index = static_cast<int32_t>(cache.icons.size());
        cache.icons.push_back(icon);
    }
    // Extensions come from shared file names; past a point new ones are not remembered.
    if (cache.byExtension.size() < kMaxFileIconExtensions) cache.byExtension.emplace(key, index);
    return index;
}

void QtCanvas::DrawFileIcon(int32_t index, int32_t x, int32_t y) {
    const FileIcons& cache = TheFileIcons();
    if (index < 0 || static_cast<size_t>(index) >= cache.icons.size()) return;
    cache.icons[static_cast<size_t>(index)].paint(&m_painter, QRect(x, y, 16, 16));
}

}  // namespace ui
