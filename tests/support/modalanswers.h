#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

// Answers the modal dialogs a window opens (prompts, message boxes, file
// dialogs) in the order they appear, from a queue of answers. Each answer runs
// from its own zero-delay timer, so it may click buttons that open further
// dialogs. A dialog that appears with no answer queued is rejected and
// recorded as unexpected. Every dialog seen is logged as "title | text".
class ModalAnswers : public QObject
{
    Q_OBJECT
public:
    using Answer = std::function<void(QWidget*)>;

    ModalAnswers();

    void push(const Answer& answer);
    int pending() const { return queue.size(); }
    QStringList seen() const { return log; }
    QStringList unexpected() const { return surprises; }
    void clear();

    // Common answers.
    static Answer text(const QString& value);                      // QInputDialog: type and accept
    static Answer cancel();                                        // reject whatever it is
    static Answer ok();                                            // accept a message box with its default button
    static Answer button(int standardButton);                      // click a QMessageBox standard button
    static Answer file(const QString& path);                       // QFileDialog: choose and accept
    static Answer run(const std::function<void(QWidget*)>& steps); // anything else

    // The "title | text" line of a dialog, as logged.
    static QString describe(QWidget* dialog);

private:
    void poll();

    QTimer timer;
    QList<Answer> queue;
    QList<QPointer<QWidget>> handled;
    QStringList log;
    QStringList surprises;
};
