/*
 * Loads three icon fonts on first use and draws single glyphs from them as text. Everything goes
 * through families(), which registers the fonts once and keeps the family names Qt reports; font()
 * picks family and weight from the style, pixmap() draws with that font, and icon() wraps the
 * pixmap.
 */
#include "app/design_system/IconFont.h"

#include "app/core/AppLogging.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QResource>

namespace {

struct LoadedFamilies {
    QString free;
    QString brands;
    bool complete = false;
};

// A font stored uncompressed in the binary is handed over in place: loading it by name would
// keep a heap copy of every font for the whole run.
int addFont(const QString& resource) {
    const QResource stored(resource);
    if (stored.isValid() && stored.compressionAlgorithm() == QResource::NoCompression) {
        // fromRawData does not copy, so the bytes must outlive the font; data compiled into the
        // binary does.
        return QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
            reinterpret_cast<const char*>(stored.data()), static_cast<qsizetype>(stored.size())));
    }
    return QFontDatabase::addApplicationFont(resource);
}

QString familyOf(const QString& resource) {
    const int id = addFont(resource);
    if (id < 0) {
        qCWarning(lcAppDesign).noquote() << "IconFont: could not load" << resource;
        return {};
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

const LoadedFamilies& families() {
    // A function-local static runs its initialiser once, even with several threads, so a failed
    // load is not tried again.
    static const LoadedFamilies loaded = [] {
        LoadedFamilies result;
        const QString solid = familyOf(QStringLiteral(":/fonts/fa-solid-900.ttf"));
        const QString regular = familyOf(QStringLiteral(":/fonts/fa-regular-400.ttf"));
        result.brands = familyOf(QStringLiteral(":/fonts/fa-brands-400.ttf"));
        // Solid and regular report one family, so either file can supply its name.
        result.free = solid.isEmpty() ? regular : solid;
        result.complete = !solid.isEmpty() && !regular.isEmpty() && !result.brands.isEmpty();
        return result;
    }();
    return loaded;
}

} // namespace

QString IconGlyph::text() const {
    // Converting from UCS-4 also handles code points above 0xFFFF, which need two QChars.
    const char32_t unit[] = {codePoint};
    return QString::fromUcs4(unit, 1);
}

bool IconFont::ensureLoaded() {
    return families().complete;
}

QFont IconFont::font(IconStyle style, int pixelSize) {
    const LoadedFamilies& loaded = families();
    QFont font(style == IconStyle::brands ? loaded.brands : loaded.free);
    // Qt rejects pixel sizes of zero or less.
    font.setPixelSize(std::max(1, pixelSize));
    font.setWeight(style == IconStyle::solid ? QFont::Black : QFont::Normal);
    // Without merging, a missing glyph is not borrowed from some other font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap IconFont::pixmap(IconGlyph glyph, int pixelSize, const QColor& colour,
                         qreal devicePixelRatio) {
    const int side = std::max(1, pixelSize);
    // Size 16 at ratio 1.5 allocates 24 by 24 device pixels, while the drawing below still uses 16
    // by 16 units.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font(glyph.style, side));
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, glyph.text());
    return pixmap;
}

QIcon IconFont::icon(IconGlyph glyph, int pixelSize, const QColor& colour) {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    return QIcon(pixmap(glyph, pixelSize, colour, ratio));
}
