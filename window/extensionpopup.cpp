#include "window/extensionpopup.h"

#include "ui/theme.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>

namespace {

constexpr int kMinWidth = 240;
constexpr int kMaxWidth = 800;
constexpr int kMinHeight = 120;
constexpr int kMaxHeight = 600;
// Room left free around the popup on the screen.
constexpr int kScreenMargin = 24;
constexpr int kGapBelowAnchor = 4;

// min(min(avail, cap), max(floor, wanted)), or the floor on a screen too small for it.
int fit(int wanted, int avail, int floor, int cap)
{
    if (avail <= floor) return floor;
    return std::min(std::min(avail, cap), std::max(floor, wanted));
}

} // namespace

ExtensionPopup::ExtensionPopup(QWebEngineProfile* profile, QWidget* anchor_, QWidget* parent)
    : QWidget(parent, Qt::Popup), anchor(anchor_)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // A frame that stands out from both a dark and a light page behind it.
    setStyleSheet(Theme::qss(QStringLiteral("background:#3a3a3a;")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    web = new QWebEngineView(this);
    web->setPage(new QWebEnginePage(profile, web));
    layout->addWidget(web);
    // The page reports its content size as at least its view's, so the popup
    // starts at its least size and grows to the page; starting larger would
    // leave a short page in a tall empty box.
    resize(kMinWidth, kMinHeight);

    QWebEnginePage* page = web->page();
    connect(page, &QWebEnginePage::contentsSizeChanged, this, &ExtensionPopup::fitTo);
    connect(page, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        Q_EMIT openInTab(request.requestedUrl());
        close();
    });
}

void ExtensionPopup::load(const QUrl& url)
{
    web->load(url);
}

void ExtensionPopup::place()
{
    if (!anchor) return;
    const QPoint corner = anchor->mapToGlobal(QPoint(anchor->width(), anchor->height() + kGapBelowAnchor));
    move(corner.x() - width(), corner.y());
}

QSize ExtensionPopup::sizeFor(const QSizeF& content, std::optional<QSize> available)
{
    const int w0 = int(content.width()) + 2;
    const int h0 = int(content.height()) + 2;
    if (!available) return {std::clamp(w0, kMinWidth, kMaxWidth), std::clamp(h0, kMinHeight, kMaxHeight)};
    return {fit(w0, available->width() - kScreenMargin, kMinWidth, kMaxWidth),
            fit(h0, available->height() - kScreenMargin, kMinHeight, kMaxHeight)};
}

void ExtensionPopup::fitTo(const QSizeF& content)
{
    QScreen* on = screen();
    if (!on) on = QGuiApplication::primaryScreen();
    std::optional<QSize> available;
    if (on) available = on->availableGeometry().size();
    const QSize wanted = sizeFor(content, available);
    if (size() == wanted) return;
    resize(wanted);
    place();
}
