#pragma once

#include <QProgressBar>
#include <QTimer>

// The 2-pixel progress line above the tabs. With a web view inside, the
// window is composed anew for every change of another widget, on the thread
// that also runs the engine's side of the page load. So the bar shows when a
// load starts and hides when it ends, but in between moves at most once per
// step, with the latest value; the page's own frames are not held up by it.
class LoadBar : public QProgressBar
{
    Q_OBJECT
public:
    // A shown bar takes a new value at most this often.
    static constexpr int kStepMs = 100;

    explicit LoadBar(QWidget* parent = nullptr);

    // Milliseconds on the clock `follow` reads: monotonic, process-wide.
    static qint64 now();

    // The current tab's load at `progress` percent; an invalid progress means
    // no load, and hides the bar.
    void follow(const QVariant& progress);

private:
    void applyPending();

    QTimer timer;
    int pending = -1;
    qint64 lastStepMs = 0;
};
