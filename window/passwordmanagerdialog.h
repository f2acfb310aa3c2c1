#pragma once

#include <QDialog>

class PasswordStore;
class QLabel;
class QListWidget;

// The saved-passwords window: lists host and user name of every login (never
// a password), adds and deletes logins, and hands the vault-wide actions back
// to the window through its signals.
class PasswordManagerDialog : public QDialog
{
    Q_OBJECT
public:
    PasswordManagerDialog(PasswordStore& vault, QWidget* parent);

    void refill();

Q_SIGNALS:
    void changeMasterPasswordRequested();
    void lockRequested();
    void exportRequested();
    void importRequested();

private:
    void addLogin();
    void deleteSelected();

    PasswordStore& vault;
    QListWidget* list = nullptr;
    QLabel* emptyLabel = nullptr;
};
