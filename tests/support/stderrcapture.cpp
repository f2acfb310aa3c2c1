/*
 * Redirects file descriptor 2 into a file in a temporary folder until restore(), which puts the
 * saved descriptor back only once.
 */
#include "tests/support/stderrcapture.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    // Flushing first keeps output buffered earlier out of the file.
    std::fflush(stderr);
    m_saved = ::dup(2);
    const int fd = ::open(QFile::encodeName(m_file.path() + "/stderr").constData(), O_WRONLY | O_CREAT, 0600);
    ::dup2(fd, 2);
    ::close(fd);
}

StderrCapture::~StderrCapture()
{
    restore();
}

QString StderrCapture::text()
{
    restore();
    QFile f(m_file.path() + "/stderr");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void StderrCapture::restore()
{
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    m_saved = -1;
}
