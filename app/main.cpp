/*
 * Starts the whole program through runProcess and returns its status.
 */
#include "app/processentry.h"

int main(int argc, char** argv)
{
    return runProcess(argc, argv);
}
