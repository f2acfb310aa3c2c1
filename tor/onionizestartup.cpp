#include "tor/onionizestartup.h"

#include "ui/i18n.h"

#include <QMessageBox>

#include <cstdio>

OnionizeStartup runOnionizeStartup()
{
    OnionizeStartup result;
    result.refusal = QStringLiteral("Onionize is not available in this build.");
    return result;
}

void reportOnionizeRefusal(const QString& refusal)
{
    std::fprintf(stderr, "Vesk: %s\n", refusal.toLocal8Bit().constData());
    QMessageBox box(QMessageBox::Critical, I18n::tr(QStringLiteral("app.anon")), refusal);
    box.exec();
}
