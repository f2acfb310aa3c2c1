#include "app/onionizerefusal.h"

#include "ui/i18n.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

void reportOnionizeRefusal(const QString& refusal)
{
    std::fprintf(stderr, "Vesk: Onionize refused: %s\n", refusal.toLocal8Bit().constData());
    // No window exists yet: the box is the process's only window, and the
    // event loop ends when it is closed.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Vesk Browser"), I18n::tr(QStringLiteral("integrity.body")));
    box.setInformativeText(refusal);
    box.setStandardButtons(QMessageBox::Ok);
    box.show();
    box.raise();
    box.activateWindow();
    QApplication::exec();
}
