#pragma once

#include <functional>

class QObject;

// SIGTERM, SIGHUP and SIGINT end the program the orderly way: the signal
// handler only writes the signal's number into a pipe (all it may safely
// do), and the event loop reads it and runs the program's handler, which
// removes what the run made and ends the loop.
class CTerminationSignals {
public:
    // Makes the pipe and installs the handlers. Call it first thing, before
    // anything the program must clean up exists; a signal that comes before
    // Watch waits in the pipe.
    static bool Install();
    // Calls onSignal(signal number) on the event loop's thread for each
    // signal; parent owns the watcher.
    static void Watch(QObject* parent, std::function<void(int)> onSignal);
};
