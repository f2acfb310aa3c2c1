#include "ui/applook.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <future>

namespace {

const char* const kFamilies[] = {"Noto Sans", "Cantarell", "Ubuntu", "DejaVu Sans"};

struct Look
{
    QString family; // empty when the system has none of kFamilies
    QImage icon;
};

// Invalid when prepare() was not called, or once applied.
std::future<Look>& pending()
{
    static std::future<Look> look;
    return look;
}

} // namespace

namespace AppLook {

void prepare()
{
    if (pending().valid()) return;
    // QFontDatabase may be asked from any thread, and a QImage made in any;
    // pixmaps and the icon itself are made on the window's thread in apply().
    pending() = std::async(std::launch::async, [] {
        Look look;
        for (const char* family : kFamilies) {
            if (QFontDatabase::hasFamily(QLatin1String(family))) {
                look.family = QString::fromLatin1(family);
                break;
            }
        }
        look.icon = QImage(QStringLiteral(":/vesk-browser.png"));
        return look;
    });
}

void apply()
{
    if (!pending().valid()) return;
    const Look look = pending().get();
    if (!look.family.isEmpty()) {
        QFont font{look.family};
        font.setPointSize(10);
        QApplication::setFont(font);
    }
    if (!look.icon.isNull()) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(look.icon)));
}

} // namespace AppLook
