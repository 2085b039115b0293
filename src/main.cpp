/*
 * Hands the command line to run_program and returns its exit status.
 */
#include "run/backup_run.h"

int main(int argc, char* argv[]) {
  return remote_backup::run_program(argc, argv);
}
