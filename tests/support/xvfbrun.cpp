/*
 * Starts the test again under xvfb-run, using VESK_UNDER_XVFB to recognise the second run, and
 * sets the style and font that screenshots show.
 */
#include "xvfbrun.h"

#include <QApplication>
#include <QByteArray>
#include <QFont>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

bool runUnderOwnXServer(int argc, char** argv)
{
    if (qgetenv("VESK_UNDER_XVFB") == "1") return true;
    setenv("VESK_UNDER_XVFB", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                            const_cast<char*>("-screen 0 1440x900x24 -nolisten tcp")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    // On success execvp replaces this process, so the lines below run only when xvfb-run could not
    // be started; -a picks a free display number.
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return false;
}

void useProgramLook()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("Noto Sans"), 10));
}
