#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QWebEngineProfile;
class QWebEngineView;

// The small window that shows an extension's action page under the toolbar
// button: it grows with the page up to a limit, keeps its right edge at the
// button's and closes itself when clicked outside or when the page asks.
class ExtensionPopup : public QWidget
{
    Q_OBJECT
public:
    ExtensionPopup(QWebEngineProfile* profile, QWidget* anchor, QWidget* parent);

    void load(const QUrl& url);
    QWebEngineView* view() const { return web; }
    // Puts the popup's top right corner 4 px below the anchor's bottom right one.
    void place();

    // The size for a page whose content is `content` on a screen whose
    // available area is `available` (none when there is no screen).
    static QSize sizeFor(const QSizeF& content, std::optional<QSize> available);

Q_SIGNALS:
    // The page opened a link in a new window: it belongs in a tab.
    void openInTab(const QUrl& url);

private:
    void fitTo(const QSizeF& content);

    QWebEngineView* web = nullptr;
    QPointer<QWidget> anchor;
};
