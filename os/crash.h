// How the process ends after an internal fault: with one fixed status and
// without the platform's crash dialogs or abort codes.
#pragma once

namespace vq::os {

// Once at start-up: no error boxes (Windows), and an abort() anywhere (on
// Windows also any fault nothing handled, such as an access violation) ends
// the process with `fault_status` and a diagnostic on standard error instead
// of the platform's own code.
void install_fault_exit(int fault_status);

// Ends the process at once with `status`: no destructors, no atexit handlers.
[[noreturn]] void exit_now(int status);

}  // namespace vq::os
