#pragma once

#include <QString>
#include <QTemporaryDir>

// Collects what this process writes to standard error while it lives, or
// until text() is read.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QString text();

private:
    void restore();
    QTemporaryDir m_file;
    int m_saved = -1;
};
