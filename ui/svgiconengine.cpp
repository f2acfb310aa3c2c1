/*
 * Draws icons from SVG text when asked and keeps each pixmap in the engine's own hash, keyed by
 * size and mode. icon() first checks that the text reads as SVG, then wraps it in an engine.
 * paint() scales the target rect by the device pixel ratio and calls pixmap(). For Normal mode
 * pixmap() goes to render(); other modes are derived from the Normal pixmap through the style.
 * render() first looks for an image that prepare() drew ahead through DrawnAhead, and draws the
 * SVG itself only when none is found.
 */
#include "ui/svgiconengine.h"

#include "ui/drawnahead.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {

// The sizes a toolbar icon is drawn at on screens of scale 1, 1.5, 2 and 3.
const int kSides[] = {18, 27, 36, 54};

quint64 cacheKey(const QSize& size, QIcon::Mode mode)
{
    // The width fills the top 32 bits, the height's low 16 bits fill bits 8–23, and the mode fills
    // the low bits. For example, 18x18 Disabled (1) gives (18<<32)|(18<<8)|1.
    return (quint64(quint32(size.width())) << 32) | (quint64(quint16(size.height())) << 8) | quint64(mode);
}

// The SVG is taken by value because QBuffer needs a modifiable byte array. The result is a null
// image when the reader fails.
QImage drawSvg(QByteArray svg, const QSize& size)
{
    QBuffer buffer(&svg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(size);
    return reader.read();
}

// Where prepare() keeps an image: the size and the SVG text.
QByteArray preparedKey(const QByteArray& svg, const QSize& size)
{
    return "svg " + QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + ' ' + svg;
}

} // namespace

void SvgIconEngine::prepare(const QByteArray& svg, const QSize& size)
{
    // An empty size is skipped, since there would be nothing to draw.
    if (!size.isEmpty()) DrawnAhead::keep(preparedKey(svg, size), drawSvg(svg, size));
}

SvgIconEngine::SvgIconEngine(const QByteArray& svg_) : svg(svg_) {}

QIcon SvgIconEngine::icon(const QByteArray& svg)
{
    // Only a look at the text: a button that stays hidden never draws its icon.
    QByteArray text = svg;
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    // canRead only inspects the text; it does not render anything.
    if (!QImageReader(&buffer, "svg").canRead()) return QIcon();
    return QIcon(new SvgIconEngine(svg));
}

QPixmap SvgIconEngine::render(const QSize& size)
{
    if (size.isEmpty()) return QPixmap();
    const quint64 key = cacheKey(size, QIcon::Normal);
    const auto found = drawn.constFind(key);
    if (found != drawn.cend()) return *found;
    // The key holds both the exact size and the whole text, so only an identical request finds the
    // prepared image.
    QImage image = DrawnAhead::take(preparedKey(svg, size));
    if (image.isNull()) image = drawSvg(svg, size);
    const QPixmap pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    // A null pixmap is stored too, so an SVG that failed to draw at this size is not tried again.
    drawn.insert(key, pixmap);
    return pixmap;
}

QPixmap SvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State)
{
    if (mode == QIcon::Normal) return render(size);
    const quint64 key = cacheKey(size, mode);
    const auto found = drawn.constFind(key);
    if (found != drawn.cend()) return *found;
    QPixmap out = render(size);
    // Disabled and selected looks come from the style, as for any icon made of pixmaps.
    if (!out.isNull() && QApplication::style()) {
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        out = QApplication::style()->generatedIconPixmap(mode, out, &option);
    }
    drawn.insert(key, out);
    return out;
}

void SvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    // For example, an 18x18 rect at scale 1.5 asks for a 27x27 pixmap, which is drawn back into
    // the 18x18 rect.
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap drawnPixmap = pixmap(rect.size() * scale, mode, state);
    drawnPixmap.setDevicePixelRatio(scale);
    painter->drawPixmap(rect, drawnPixmap);
}

QSize SvgIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    return size;
}

QList<QSize> SvgIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    // The same four sizes are reported for every mode and state.
    QList<QSize> sizes;
    for (const int side : kSides)
        sizes << QSize(side, side);
    return sizes;
}

QIconEngine* SvgIconEngine::clone() const
{
    return new SvgIconEngine(svg);
}

QString SvgIconEngine::key() const
{
    return QStringLiteral("VeskSvgIconEngine");
}

bool SvgIconEngine::isNull()
{
    return svg.isEmpty();
}
