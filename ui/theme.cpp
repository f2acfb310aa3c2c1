#include "ui/theme.h"

#include <QAbstractButton>
#include <QVariant>
#include <QWebEngineProfile>
#include <QWidget>

// Placeholder look: the dark theme only. The full colour mapping replaces this.
namespace Theme {

QString normalize(const QString& id)
{
    return (id == QLatin1String("system") || id == QLatin1String("light")) ? id : QStringLiteral("vesk");
}

static QString& currentId()
{
    static QString id = QStringLiteral("vesk");
    return id;
}

void setCurrent(const QString& id)
{
    currentId() = normalize(id);
    if (startId().isEmpty()) startId() = currentId();
}

QString current() { return currentId(); }

QString& startId()
{
    static QString id;
    return id;
}

QString startTheme() { return startId(); }
bool isGray() { return currentId() == QLatin1String("system"); }
bool isLight() { return currentId() == QLatin1String("light"); }
QString qss(const QString& text) { return text; }
QColor color(const char* hex) { return QColor::fromString(QLatin1String(hex)); }
QColor pageBase() { return QColor(0x0e, 0x0e, 0x0e); }

void setStyle(QWidget* widget, const QString& source)
{
    if (!widget) return;
    widget->setProperty("veskCss", source);
    widget->setStyleSheet(qss(source));
}

QIcon icon(const QString& path) { return QIcon(path); }

void setIcon(QAbstractButton* button, const QString& path)
{
    if (!button) return;
    button->setProperty("veskIcon", path);
    button->setIcon(icon(path));
}

void refresh(QObject*) {}
QString pageToggleScript() { return QString(); }
void installPageScript(QWebEngineProfile*) {}

} // namespace Theme
