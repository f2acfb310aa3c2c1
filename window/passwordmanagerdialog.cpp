/*
 * Shows the vault's logins as host and user rows and edits them through PasswordStore. Adding a
 * login takes three prompts and stores it with upsert. Deleting removes by the host kept in each
 * row's user data. Both then call refill, which rebuilds the whole list from vault.all(). Change,
 * lock, export and import only emit signals for the owner to handle.
 */
#include "window/passwordmanagerdialog.h"

#include "storage/cryptobox.h"
#include "storage/passwordstore.h"
#include "ui/i18n.h"
#include "window/dialogkit.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

PasswordManagerDialog::PasswordManagerDialog(PasswordStore& vault_, QWidget* parent) : QDialog(parent), vault(vault_)
{
    // DialogKit::frame returns the column that the rest of the dialog fills.
    QVBoxLayout* column = DialogKit::frame(this, "vaultDialog", "vault.title", 600, 440);
    auto* hint = new QLabel(I18n::tr(QStringLiteral("vault.desc")), this);
    hint->setObjectName(QStringLiteral("dialogHint"));
    hint->setWordWrap(true);
    column->addWidget(hint);
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("dialogList"));
    // Stretch factor 1 gives the list all the spare height.
    column->addWidget(list, 1);
    emptyLabel = new QLabel(I18n::tr(QStringLiteral("vault.empty")), this);
    emptyLabel->setObjectName(QStringLiteral("dialogHint"));
    column->addWidget(emptyLabel);

    auto* editRow = new QHBoxLayout;
    editRow->setSpacing(8);
    QPushButton* add = DialogKit::button(this, "add", editRow);
    QPushButton* remove = DialogKit::button(this, "delete", editRow);
    remove->setObjectName(QStringLiteral("dangerBtn"));
    QPushButton* change = DialogKit::button(this, "vault.change.btn", editRow);
    QPushButton* lock = DialogKit::button(this, "vault.lock", editRow);
    editRow->addStretch();
    column->addLayout(editRow);

    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(8);
    QPushButton* exportBtn = DialogKit::button(this, "export", fileRow);
    QPushButton* importBtn = DialogKit::button(this, "import", fileRow);
    fileRow->addStretch();
    QPushButton* close = DialogKit::button(this, "close", fileRow);
    column->addLayout(fileRow);

    connect(add, &QPushButton::clicked, this, [this] { addLogin(); });
    connect(remove, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(change, &QPushButton::clicked, this, &PasswordManagerDialog::changeMasterPasswordRequested);
    connect(lock, &QPushButton::clicked, this, &PasswordManagerDialog::lockRequested);
    connect(exportBtn, &QPushButton::clicked, this, &PasswordManagerDialog::exportRequested);
    connect(importBtn, &QPushButton::clicked, this, &PasswordManagerDialog::importRequested);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    refill();
}

void PasswordManagerDialog::refill()
{
    list->clear();
    for (const SavedLogin& login : vault.all()) {
        auto* item = new QListWidgetItem(login.host + QStringLiteral("  ·  ") + login.user, list);
        // Each row keeps its host under Qt::UserRole. deleteSelected passes that host to
        // removeHost, so deletion goes by host and not by the row's shown text.
        item->setData(Qt::UserRole, login.host);
    }
    // The empty label is visible only when the vault has no logins.
    emptyLabel->setVisible(list->count() == 0);
}

// The prompts are children of this window, so a lock closes them with it.
void PasswordManagerDialog::addLogin()
{
    const QString title = I18n::tr(QStringLiteral("add"));
    bool ok = false;
    // The host is trimmed and must not be empty. Cancelling any of the three prompts ends without
    // saving.
    const QString host =
        QInputDialog::getText(this, title, I18n::tr(QStringLiteral("vault.host")), QLineEdit::Normal, QString(), &ok)
            .trimmed();
    if (!ok || host.isEmpty()) return;
    const QString user =
        QInputDialog::getText(this, title, I18n::tr(QStringLiteral("username")), QLineEdit::Normal, QString(), &ok);
    // An empty user name is accepted; only cancelling stops here.
    if (!ok) return;
    QString password =
        QInputDialog::getText(this, title, I18n::tr(QStringLiteral("password")), QLineEdit::Password, QString(), &ok);
    if (ok) {
        vault.upsert({host, user, password});
        refill();
    }
    // The password is wiped on both paths, after its last use.
    CryptoBox::wipe(password);
}

void PasswordManagerDialog::deleteSelected()
{
    QListWidgetItem* item = list->currentItem();
    // Nothing happens when no row is selected.
    if (!item) return;
    vault.removeHost(item->data(Qt::UserRole).toString());
    refill();
}
