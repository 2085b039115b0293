#include "backup_run.h"
#include "exit_status.h"
#include "interruption.h"
#include "log.h"
#include "process_setup.h"

int main(int argc, char* argv[]) {
  using namespace remote_backup;
  prepare_process();
  setup_log();
  try {
    remote_backup::main(argc, argv);
  } catch (const Interruption& interruption) {
    end_process_by_signal(interruption.signal_number);
  }
  end_process_if_interrupted();
  return logger.has_written_error() ? k_exit_backup_failed : k_exit_success;
}
