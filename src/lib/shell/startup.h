// The host's start-up: build the application context, open the window, run until closed.
#pragma once

namespace velmora::shell {

// Returns the process's exit status once the window has closed; start-up failures
// write one line to standard error and end the process with status 101. A start on
// data another instance already has open hands over to it instead (see single_instance.h).
int run(int argc, char **argv);

} // namespace velmora::shell
