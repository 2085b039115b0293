#pragma once

namespace remote_backup {

// Makes the process safe to run from cron or with closed streams: any of the
// standard descriptors 0-2 that is closed is opened on /dev/null, so no
// socket or file the run opens can land there (log records written into an
// SSH stream); and SIGPIPE is ignored, so a log reader that went away costs a
// lost record, not the backup.
void prepare_process();

}  // namespace remote_backup
