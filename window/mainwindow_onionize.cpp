#include "window/mainwindow.h"

#include "browser/originalflags.h"
#include "tor/torintegrity.h"
#include "ui/i18n.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTabWidget>

namespace {

bool startDetachedProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(env);
    return process.startDetached();
}

MainWindow::DetachedStart& detachedStart()
{
    static MainWindow::DetachedStart start = startDetachedProcess;
    return start;
}

} // namespace

void MainWindow::setDetachedStart(DetachedStart start)
{
    detachedStart() = start ? std::move(start) : DetachedStart(startDetachedProcess);
}

// A normal window never switches into Tor: it opens a separate Onionize
// process. An anonymous or Onionize window turns Onionize off by closing.
void MainWindow::onionizeCurrentTab()
{
    if (anon || tor)
        stopOnionize();
    else
        startOnionize();
}

void MainWindow::startOnionize()
{
    using TorIntegrity::PortState;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TorIntegrity::Result result = TorIntegrity::verifyBundle();
    const bool passed = result.status == TorIntegrity::Status::Passed;
    QString detail;
    const PortState port = passed ? TorIntegrity::socksPortState(result, &detail) : PortState::Free;
    QApplication::restoreOverrideCursor();

    if (!passed || port == PortState::Foreign) {
        QMessageBox box(QMessageBox::Warning, I18n::tr(QStringLiteral("integrity.title")),
                        I18n::tr(passed ? QStringLiteral("integrity.port") : QStringLiteral("integrity.body")),
                        QMessageBox::Ok, this);
        box.setInformativeText(passed ? detail : TorIntegrity::describe(result));
        box.exec();
        onionBtn->setChecked(false);
        onionBtn->setText(I18n::tr(QStringLiteral("onionize")));
        return;
    }

    // The child checks and starts exactly the folder verified here, searches
    // with this window's engine, and gets the user's own engine flags back.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VESK_TOR_DIR"), result.dir);
    env.insert(QStringLiteral("VESK_SEARCH"), searchTemplate());
    const InheritedVariable flags = originalChromiumFlags();
    if (flags.recorded) {
        if (flags.present)
            env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QString::fromLocal8Bit(flags.value));
        else
            env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    }
    const QString program = QCoreApplication::applicationFilePath();
    if (!detachedStart()(program, {QStringLiteral("--anon"), QStringLiteral("--tor")}, env))
        QMessageBox::warning(this, I18n::tr(QStringLiteral("onionize")),
                             I18n::tr(QStringLiteral("onion.start.fail")).arg(program));
}

void MainWindow::stopOnionize()
{
    if (tabs->count() > 1) {
        const auto answer = QMessageBox::question(this, I18n::tr(QStringLiteral("onion.off.title")),
                                                  I18n::tr(QStringLiteral("onion.off.body")),
                                                  QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer != QMessageBox::Yes) return;
    }
    // The process's only window: closing it ends the event loop, and the
    // process entry stops the Tor this process started.
    close();
}
