/*
 * Sets SIGPIPE to be ignored, a setting that child processes inherit, even across exec.
 */
#include "platform/broken_pipe.h"

#include <signal.h>

namespace vk {

void IgnoreBrokenPipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  (void)sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace vk
