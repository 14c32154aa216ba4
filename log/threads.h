// A second thread, and the lock and wake-up that two threads share, as the
// system gives them: the C++ library of the Windows build's compiler (GCC's
// win32 thread model) has no std::thread and no std::mutex.
#pragma once

#include <memory>

class Thread {
 public:
  Thread();
  ~Thread();  // joins a thread still running
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Runs body(arg) on a thread of its own; false when the system gives none.
  bool Start(void (*body)(void*), void* arg);
  // Waits for the body to return; nothing when none was started.
  void Join();
  // The system's thread and the body it runs: each platform's own.
  struct Handle;

 private:
  std::unique_ptr<Handle> Held;
};

// A lock with one condition: Wait, entered, leaves the lock and sleeps
// until woken (or for no reason: wait in a loop), then enters it again.
class Gate {
 public:
  Gate();
  ~Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  void Enter();
  void Leave();
  void Wait();
  void WakeAll();

 private:
  struct State;
  std::unique_ptr<State> Held;
};
