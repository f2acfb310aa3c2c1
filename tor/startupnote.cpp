#include "tor/startupnote.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void startupNote(const QString& text)
{
    if (qgetenv("VESK_STARTUP_LOG") != "1") return;
    // The log has a fixed name in a shared folder: never follow a planted link,
    // and write only into a regular file of our own.
    const QByteArray path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vesk-startup.log"));
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        const QByteArray line = text.toUtf8() + '\n';
        const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
        Q_UNUSED(written);
    }
    ::close(fd);
}
