// The temporary files a process has open, removed when SIGINT, SIGTERM or SIGHUP ends it, so an
// interrupted run leaves nothing half-written behind. A handler the program installed before
// is then called; without one the signal ends the process.
#pragma once

#include <string>

// Remembers `path` until `forget_temp`; installs the signal handlers the first time. False when
// every slot is taken (the file is then not removed on a signal, but still by the program).
bool remember_temp(const std::string& path);
void forget_temp(const std::string& path);
