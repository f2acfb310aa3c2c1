#include "window/signindialog.h"

#include "ui/i18n.h"
#include "window/dialogkit.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

SignInDialog::SignInDialog(const QString& host, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("signInDialog"));
    setModal(true);
    setWindowTitle(I18n::tr(QStringLiteral("sign.in")));
    auto* form = new QFormLayout(this);
    // The host is the site's text; never let it turn into rich text.
    auto* site = new QLabel(host, this);
    site->setTextFormat(Qt::PlainText);
    form->addRow(I18n::tr(QStringLiteral("site")), site);
    userEdit = new QLineEdit(this);
    form->addRow(I18n::tr(QStringLiteral("username")), userEdit);
    passwordEdit = new QLineEdit(this);
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(I18n::tr(QStringLiteral("password")), passwordEdit);
    QPushButton* logIn = DialogKit::button(this, "log.in", nullptr);
    logIn->setDefault(true);
    form->addRow(logIn);
    connect(logIn, &QPushButton::clicked, this, &QDialog::accept);
}

SignInDialog::~SignInDialog()
{
    // Do not leave the typed password in the field's buffer longer than needed.
    passwordEdit->clear();
}

QString SignInDialog::user() const
{
    return userEdit->text();
}

QString SignInDialog::password() const
{
    return passwordEdit->text();
}
