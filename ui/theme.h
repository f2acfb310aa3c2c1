#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QAbstractButton;
class QObject;
class QWebEngineProfile;
class QWidget;

// The three looks. Style sheets and colours are written in the dark theme's
// colours and mapped to the current theme here.
namespace Theme {

QString normalize(const QString& id);
void setCurrent(const QString& id);
QString current();
QString& startId();
QString startTheme();
bool isGray();
bool isLight();
QString qss(const QString& text);
QColor color(const char* hex);
QColor pageBase();
// A compiled-in style sheet (":/styles/<name>.qss") in the dark theme's colours,
// read once; empty, with a warning on standard error, when the resource is missing.
QString styleSheet(const QString& path);
void setStyle(QWidget* widget, const QString& source);
// An icon's SVG text in the theme's colours; empty when the file is missing.
QByteArray iconSvg(const QString& path);
QIcon icon(const QString& path);
void setIcon(QAbstractButton* button, const QString& path);
void refresh(QObject* root);
QString pageToggleScript();
void installPageScript(QWebEngineProfile* profile);

} // namespace Theme
