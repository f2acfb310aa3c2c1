#pragma once

#include <QDialog>

class QLineEdit;

// Asks for the user name and password a site wants through HTTP authentication.
class SignInDialog : public QDialog
{
    Q_OBJECT
public:
    SignInDialog(const QString& host, QWidget* parent);
    ~SignInDialog() override;

    QString user() const;
    QString password() const;

private:
    QLineEdit* userEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
};
