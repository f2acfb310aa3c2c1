/*
 * Answers modal dialogs by polling: every 20 ms poll() looks at the application's active modal
 * widget, and the first time it sees a given visible dialog it logs it and takes the next queued
 * answer. The answer runs later from a zero-delay timer, through a guarded pointer, so a dialog
 * that closed in the meantime is skipped. With nothing queued, the dialog is recorded as a
 * surprise and rejected. The static helpers build answers for the usual dialog types.
 */
#include "modalanswers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

ModalAnswers::ModalAnswers()
{
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, [this] { poll(); });
    timer.start();
}

void ModalAnswers::push(const Answer& answer)
{
    queue << answer;
}

void ModalAnswers::clear()
{
    // The handled list is kept, so a dialog still on screen is not answered a second time after a
    // clear.
    queue.clear();
    log.clear();
    surprises.clear();
}

QString ModalAnswers::describe(QWidget* dialog)
{
    QString text;
    if (auto* input = qobject_cast<QInputDialog*>(dialog))
        text = input->labelText();
    else if (auto* box = qobject_cast<QMessageBox*>(dialog))
        text = box->text();
    // A dialog that is neither kind gets an empty text, e.g. a file dialog titled "Save" is logged
    // as "Save | ".
    return dialog->windowTitle() + QStringLiteral(" | ") + text;
}

void ModalAnswers::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    // Guarded pointers turn null when their dialog is destroyed, so only dialogs still alive can
    // match here.
    for (const QPointer<QWidget>& h : handled)
        if (h == modal) return;
    handled << modal;
    log << describe(modal);
    if (queue.isEmpty()) {
        surprises << describe(modal);
        QPointer<QWidget> target = modal;
        // Deferred so that poll() returns to the event loop before the dialog closes.
        QTimer::singleShot(0, this, [target] {
            if (auto* d = qobject_cast<QDialog*>(target.data())) d->reject();
        });
        return;
    }
    const Answer answer = queue.takeFirst();
    QPointer<QWidget> target = modal;
    // The answer may click a button that shows another dialog in a nested event loop; running it
    // from its own timer leaves the polling timer free to see that next dialog.
    QTimer::singleShot(0, this, [answer, target] {
        if (target) answer(target);
    });
}

ModalAnswers::Answer ModalAnswers::text(const QString& value)
{
    return [value](QWidget* w) {
        auto* input = qobject_cast<QInputDialog*>(w);
        // Any other dialog uses up this answer without anything being done to it.
        if (!input) return;
        input->setTextValue(value);
        input->accept();
    };
}

ModalAnswers::Answer ModalAnswers::cancel()
{
    return [](QWidget* w) {
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    };
}

ModalAnswers::Answer ModalAnswers::ok()
{
    return [](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            QAbstractButton* b = box->defaultButton();
            // With no default button, the first button the box lists is clicked; a box with no
            // buttons is left open.
            if (!b) b = box->buttons().value(0);
            if (b) b->click();
        } else if (auto* d = qobject_cast<QDialog*>(w)) {
            d->accept();
        }
    };
}

ModalAnswers::Answer ModalAnswers::button(int standardButton)
{
    return [standardButton](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) return;
        if (QAbstractButton* b = box->button(static_cast<QMessageBox::StandardButton>(standardButton))) b->click();
    };
}

ModalAnswers::Answer ModalAnswers::file(const QString& path)
{
    return [path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) return;
        // Overwriting is confirmed by the test itself; no second question.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
        // Typed into the name field as a user would; the dialog reads it from there.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(path);
        static_cast<QDialog*>(dialog)->accept();
        // A dialog that did not take the answer must not hang the test.
        QPointer<QFileDialog> still = dialog;
        // The timer is parented to the dialog, so the check goes away with it; after 500 ms a
        // dialog still shown is logged with what it had selected, then rejected.
        QTimer::singleShot(500, dialog, [still, path] {
            if (still && still->isVisible()) {
                qWarning("file dialog did not accept %s: %s", qPrintable(path),
                         qPrintable(still->selectedFiles().join(QLatin1Char(' '))));
                still->reject();
            }
        });
    };
}

ModalAnswers::Answer ModalAnswers::run(const std::function<void(QWidget*)>& steps)
{
    return steps;
}
