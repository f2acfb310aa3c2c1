/* Loaded into the verified tor executable by the control-session tests: before
 * tor's main runs, it listens on VESK_FAKE_CONTROL_SOCKET, so the socket's peer
 * credentials name a process that runs the verified tor, and hands the socket
 * to the scripted server (VESK_FAKE_CONTROL_SERVER, as fd 3) in a child.
 * The tor process itself only waits for that child. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

__attribute__((constructor)) static void fake_control(void)
{
    const char* path = getenv("VESK_FAKE_CONTROL_SOCKET");
    const char* server = getenv("VESK_FAKE_CONTROL_SERVER");
    if (!path || !server) return;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    unlink(path);
    if (fd < 0 || bind(fd, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(fd, 8) != 0) _exit(90);
    pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); /* stopping the tor process stops the server */
        unsetenv("LD_PRELOAD");
        dup2(fd, 3);
        execlp("python3", "python3", server, (char*)0);
        _exit(91);
    }
    close(fd);
    int status = 0;
    waitpid(child, &status, 0);
    _exit(0);
}
