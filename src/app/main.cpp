/*
 * Runs the application through the Linux host and returns its exit code.
 */
#include "app/linux/linuxhost.h"

int main(int argc, char **argv)
{
    return varnesk::runLinuxHost(argc, argv);
}
