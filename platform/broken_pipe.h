// Console programs whose real work is not their output (a scan saves its databases
// and its report) must not be killed when the reader of standard output goes away,
// as `varkolen-cli scan | head` does: writes then simply fail with EPIPE.
#pragma once

namespace vk {

// Turns SIGPIPE off for the whole process.
void IgnoreBrokenPipes();

}  // namespace vk
