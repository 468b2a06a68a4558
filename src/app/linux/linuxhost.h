#pragma once

#include <QStringList>

#include <functional>

namespace varnesk {

class EntryPoint;

// The arguments after the program name, decoded as UTF-8; an argument that is not valid UTF-8
// becomes the empty text, so positions are kept.
QStringList entryArguments(int argc, const char *const *argv);

// The process around the entry point on Linux: the application object (on the offscreen platform
// when there is no display), the platform facilities, the entry point with the process's
// arguments, then the event loop. Answers the exit code: 1 when start-up failed (the main window
// or its view could not be created, a start-up step failed), else 0, also when SIGTERM or SIGINT
// ended the run.
//
// VARNESK_INSTANCE_PORT, when set to a port number, moves the single-instance guard off its fixed
// port, so that tests can run beside a real instance.
//
// mainWindowStarted, when given, is called once the main window has started; a test program
// uses it to look into the running application's window.
int runLinuxHost(int argc, char **argv, std::function<void(EntryPoint &)> mainWindowStarted = {});

} // namespace varnesk
