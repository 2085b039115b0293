#pragma once

#include "ssh_session.h"

namespace remote_backup {

// One backup run, from the command line to the closed connection. Every
// outcome is reported in the log. `link_check` tells how soon a dead
// connection is given up.
void main(int argc, char* argv[], const LinkCheck& link_check = {});

// The whole process around one run, as the entry point runs it: set-up,
// the run, then the exit status (or death by the signal that interrupted it).
int run_program(int argc, char* argv[], const LinkCheck& link_check = {});

}  // namespace remote_backup
