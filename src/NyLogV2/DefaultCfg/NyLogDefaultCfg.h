#pragma once

namespace NyLogV2 {

class LogRoot;

// The directions of a new log root until the log set-up replaces them: "tmp-file", a CSV log
// file in the temporary folder, and "mem-store", which keeps every record for the set-up to
// replay. A temporary file that cannot be made throws out of here (and out of the root's making).
void DefaultLogConfig(LogRoot& root);

}  // namespace NyLogV2
