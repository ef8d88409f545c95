// Waits of the main thread that keep its events flowing: the relay threads insert
// their lines through the main thread, so a main thread that blocks outright can stop
// the channels and with them every writer.
#pragma once

#include <functional>

namespace vk::ui {

// Runs a local event loop (user input held back) until done() is true; done is
// polled every poll_ms and whenever events arrive.
void PumpUntil(const std::function<bool()>& done, int poll_ms = 5);

// Runs work on a helper thread while the main thread keeps handling events, and
// returns when it has ended. Without a thread the work runs here.
void RunPumping(const std::function<void()>& work);

}  // namespace vk::ui
