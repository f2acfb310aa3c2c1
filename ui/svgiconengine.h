#pragma once

#include <QByteArray>
#include <QHash>
#include <QIconEngine>
#include <QPixmap>

// An icon drawn from SVG text at the size it is asked for, once per size and
// mode. The window shows each toolbar icon at one size, so drawing every size
// a screen might want up front (four SVG renders per button) only slowed the
// first window; a size drawn here is as sharp as one drawn up front.
class SvgIconEngine : public QIconEngine
{
public:
    // Null when `svg` is no SVG image.
    static QIcon icon(const QByteArray& svg);
    // Draws `svg` at `size` ahead of need, on any thread. The first icon that asks
    // for that image at that size takes it instead of drawing it on the window's
    // thread, where the first window's toolbar is drawn while its page waits.
    static void prepare(const QByteArray& svg, const QSize& size);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;

private:
    explicit SvgIconEngine(const QByteArray& svg);
    QPixmap render(const QSize& size);

    QByteArray svg;
    QHash<quint64, QPixmap> drawn;
};
