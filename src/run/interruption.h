#pragma once

#include "base/cancellation.h"

namespace remote_backup {

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT are recorded (see
// cancellation.h) instead of ending the process: the connection block
// unwinds, undoes its work on the server within a grace period, closes the
// connection and reports it, and the process then dies of the same signal.
// SIGQUIT (Ctrl-\) never waits: it is the operator's way to end at once.
void catch_interruptions();

// Gives the signals back their default action and, if one was recorded,
// ends the process by it.
void end_process_if_interrupted();
[[noreturn]] void end_process_by_signal(int signal_number);

}  // namespace remote_backup
