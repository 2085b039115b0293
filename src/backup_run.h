#pragma once

namespace remote_backup {

// One backup run, from the command line to the closed connection. Every
// outcome is reported in the log.
void main(int argc, char* argv[]);

}  // namespace remote_backup
