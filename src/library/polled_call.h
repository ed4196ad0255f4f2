// A library call for a host that hears interrupts only on its own thread (Python, R): the work
// runs on a thread of its own while the caller's thread asks the host, every PollInterval.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace procrustes {

// Half the 0.1 s a user may wait for Ctrl-C to stop a call.
constexpr auto PollInterval = std::chrono::milliseconds(50);

// Runs work(interrupt) on a new thread, SIGINT blocked there so that the host's
// own thread receives it, and calls poll on the calling thread every
// PollInterval until the work ends. When poll returns true the flag is set
// (the library's calls then stop with Error 255) and poll is not called again.
// The work's exception, if any, is rethrown here once its thread is joined, so
// that nothing of the call is left running. Returns whether poll asked to stop.
bool RunPolled(const std::function<void(const std::atomic<bool>* interrupt)>& work,
               const std::function<bool()>& poll);

}  // namespace procrustes
