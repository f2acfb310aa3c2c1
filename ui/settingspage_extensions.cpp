// The settings page's extensions card: the switch for extensions as a whole,
// installing from a folder or a package, and the list of the user's
// extensions with a switch and a Remove button each.

#include "ui/settingspage.h"

#include "browser/browserprofile.h"
#include "browser/extensionlimits.h"
#include "browser/extensionmanager.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "ui/plaintext.h"
#include "ui/switchbox.h"
#include "ui/togglerow.h"

#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kDescriptionLimit = 140;
constexpr int kDescriptionKeep = 137;

// Texts from a manifest or the manager: shown as the characters they are.
QLabel* plainLabel(const QString& text, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The profile's own failures arrive as translation keys, the manager's as its text.
QString installError(const QString& error)
{
    return error.startsWith(QLatin1String("ext.err.")) ? I18n::tr(error) : error;
}

QString titleOf(const ExtensionInfo& info)
{
    return info.name().isEmpty() ? info.id() : info.name();
}

} // namespace

void SettingsPage::buildExtensionsSection(QVBoxLayout* column)
{
    const QString title = I18n::tr("settings.extensions");
    if (profile.flags.ephemeral) {
        QFrame* card = addCard(column, title);
        cardBody(card)->addWidget(hint(I18n::tr("ext.offhere")));
        return;
    }

    QFrame* card = addCard(column, title, &extensionsSwitch, settings.extensionsOn);
    QVBoxLayout* body = cardBody(card);
    auto* note = new QLabel(I18n::tr("ext.note"), card);
    note->setObjectName(QStringLiteral("rowDesc"));
    note->setWordWrap(true);
    body->addWidget(note);

    // Turning extensions on keeps the profile on disk from the next start on:
    // say so before it is done.
    QLabel* diskHint = hint(I18n::tr("ext.disk"));
    diskHint->setContentsMargins(0, 8, 0, 0);
    diskHint->setVisible(!extensionsSwitch->isChecked());
    connect(extensionsSwitch, &SwitchBox::toggled, diskHint, [diskHint](bool on) { diskHint->setVisible(!on); });
    body->addWidget(diskHint);

    if (!profile.supportsExtensions()) {
        body->addSpacing(8);
        body->addWidget(hint(I18n::tr("ext.memory")));
        return;
    }
    body->addSpacing(10);
    buildExtensionsBody(card);
    refreshExtensionList();
}

void SettingsPage::buildExtensionsBody(QFrame* card)
{
    QWidget* body = switchedBody(card, extensionsSwitch);
    auto* layout = static_cast<QVBoxLayout*>(body->layout());

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton* fromFolder = button(I18n::tr("ext.install.folder"), body);
    QPushButton* fromFile = button(I18n::tr("ext.install.file"), body);
    buttons->addWidget(fromFolder);
    buttons->addWidget(fromFile);
    buttons->addStretch();
    layout->addLayout(buttons);

    layout->addSpacing(6);
    extensionStatus = plainLabel(QString(), "hint", body);
    extensionStatus->hide();
    layout->addWidget(extensionStatus);

    layout->addSpacing(4);
    auto* listBox = new QWidget(body);
    extensionList = new QVBoxLayout(listBox);
    extensionList->setContentsMargins(0, 0, 0, 0);
    extensionList->setSpacing(0);
    layout->addWidget(listBox);

    layout->addSpacing(8);
    layout->addWidget(plainLabel(I18n::tr("ext.path").arg(profile.extensionInstallPath()), "hint", body));

    connect(fromFolder, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, I18n::tr("ext.pick.folder"), QDir::homePath(),
                                                                 QFileDialog::ShowDirsOnly);
        if (folder.isEmpty()) return;
        setStatus(extensionStatus, I18n::tr("ext.installing"), false);
        Q_EMIT extensionInstallRequested(folder);
    });
    connect(fromFile, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, I18n::tr("ext.pick.file"), QDir::homePath(),
                                                          I18n::tr("ext.filter") + QStringLiteral(" (*.zip *.crx)"));
        if (file.isEmpty()) return;
        setStatus(extensionStatus, I18n::tr("ext.installing"), false);
        Q_EMIT extensionInstallRequested(file);
    });
    connect(&profile, &BrowserProfile::extensionInstallFinished, this,
            [this](const QString& id, const QString& name, const QString& error) {
                if (!error.isEmpty()) {
                    setStatus(extensionStatus, I18n::tr("ext.install.fail").arg(installError(error)), true);
                    return;
                }
                setStatus(extensionStatus, I18n::tr("ext.installed").arg(name), false);
                setExtensionEnabled(id, true);
            });
    // The list is rebuilt from the event loop: the signal may come from a
    // click on one of the rows it replaces.
    connect(&profile, &BrowserProfile::extensionsChanged, this, &SettingsPage::refreshExtensionList,
            Qt::QueuedConnection);
    // Asked only once the switch has been saved and the engine has let go of
    // the extensions.
    connect(
        extensionsSwitch, &SwitchBox::toggled, this,
        [this](bool on) {
            if (!on) offerExtensionRemoval();
        },
        Qt::QueuedConnection);
}

void SettingsPage::refreshExtensionList()
{
    if (!extensionList) return;
    while (QLayoutItem* item = extensionList->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    QWidget* listBox = extensionList->parentWidget();
    const QList<ExtensionInfo> extensions = profile.userExtensions();
    if (extensions.isEmpty()) {
        auto* none = new QLabel(I18n::tr("ext.none"), listBox);
        none->setObjectName(QStringLiteral("rowDesc"));
        none->setContentsMargins(0, 10, 0, 4);
        extensionList->addWidget(none);
        return;
    }
    for (qsizetype i = 0; i < extensions.size(); ++i) {
        if (i > 0) extensionList->addWidget(divider());
        extensionList->addWidget(extensionRow(extensions.at(i)));
    }
}

QWidget* SettingsPage::extensionRow(const ExtensionInfo& info)
{
    const QString id = info.id();
    const QString title = titleOf(info);
    const QString description =
        PlainText::clipped(info.description().simplified(), kDescriptionLimit, kDescriptionKeep);
    auto* row = new ToggleRow(title, description, extensionList->parentWidget());
    row->switchBox()->setChecked(settings.enabledExtensions.contains(id));

    if (!info.error().isEmpty() || !info.isLoaded()) {
        const QString why = info.error().isEmpty() ? I18n::tr("ext.notloaded") : info.error();
        row->textColumn()->addWidget(plainLabel(I18n::tr("ext.error").arg(why), "rowError", row));
        row->switchBox()->setEnabled(false);
    }
    // What of it cannot run here, one sentence each.
    const QStringList limits = extensionLimits(info.path());
    for (const QString& key : limits)
        row->textColumn()->addWidget(plainLabel(I18n::tr(key), "rowLimit", row));

    QPushButton* remove = button(I18n::tr("ext.remove"), row);
    remove->setObjectName(QStringLiteral("dangerBtn"));
    remove->setAccessibleName(I18n::tr("ext.remove") + QLatin1Char(' ') + title);
    row->rowLayout()->insertWidget(1, remove, 0, Qt::AlignVCenter);

    connect(row->switchBox(), &SwitchBox::toggled, this, [this, id](bool on) { setExtensionEnabled(id, on); });
    connect(remove, &QPushButton::clicked, this, [this, id, title] { askRemoveExtension(id, title); });
    return row;
}

void SettingsPage::setExtensionEnabled(const QString& id, bool on)
{
    if (id.isEmpty()) return;
    VeskSettings changed = fromControls();
    changed.enabledExtensions.removeAll(id);
    if (on) changed.enabledExtensions.append(id);
    Q_EMIT settingsSaved(changed);
}

namespace {

// A Yes/No question with No as the default, parented to page. False when the
// answer is No or the page went away while it was open (it is rebuilt after a
// language change or a vault lock, which may come from another window).
bool askYes(QWidget* page, const QString& title, const QString& text)
{
    QPointer<QWidget> alive(page);
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, page);
    box->setDefaultButton(QMessageBox::No);
    PlainText::showBoxPlain(*box);
    const int answer = box->exec();
    if (!alive) return false;
    delete box.data();
    return answer == QMessageBox::Yes;
}

} // namespace

void SettingsPage::askRemoveExtension(const QString& id, const QString& title)
{
    if (!askYes(this, I18n::tr("ext.remove"), I18n::tr("ext.remove.body").arg(title))) return;
    setExtensionEnabled(id, false);
    Q_EMIT extensionRemoveRequested(id);
}

// Switching extensions off keeps them installed, with what they stored; the
// user may want them gone as well.
void SettingsPage::offerExtensionRemoval()
{
    if (!extensionsSwitch || extensionsSwitch->isChecked()) return;
    QStringList ids;
    const QList<ExtensionInfo> extensions = profile.userExtensions();
    for (const ExtensionInfo& info : extensions)
        if (!ids.contains(info.id())) ids << info.id();
    if (ids.isEmpty()) return;
    if (!askYes(this, I18n::tr("ext.off.title"), I18n::tr("ext.off.body"))) return;
    VeskSettings changed = fromControls();
    for (const QString& id : std::as_const(ids))
        changed.enabledExtensions.removeAll(id);
    Q_EMIT settingsSaved(changed);
    for (const QString& id : std::as_const(ids))
        Q_EMIT extensionRemoveRequested(id);
}
