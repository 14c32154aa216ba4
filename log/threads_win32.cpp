/*
 * Backs Thread and Gate with Win32 calls: the new thread is given the Handle's address and takes
 * its body and argument from there, so the Handle must outlive it, which the join in the
 * destructor ensures.
 */
#include <windows.h>

#include "threads.h"

struct Thread::Handle {
  // Null means nothing to join: CreateThread returns null on failure, and Join sets it back after
  // closing.
  HANDLE Id = nullptr;
  void (*Body)(void*) = nullptr;
  void* Arg = nullptr;
};

namespace {

DWORD WINAPI RunBody(LPVOID handle) {
  const Thread::Handle* held = static_cast<Thread::Handle*>(handle);
  held->Body(held->Arg);
  return 0;
}

}  // namespace

Thread::Thread() : Held(new Handle) {}
Thread::~Thread() { Join(); }

bool Thread::Start(void (*body)(void*), void* arg) {
  Held->Body = body;
  Held->Arg = arg;
  Held->Id = CreateThread(nullptr, 0, RunBody, Held.get(), 0, nullptr);
  return Held->Id != nullptr;
}

void Thread::Join() {
  if (Held->Id == nullptr) return;
  WaitForSingleObject(Held->Id, INFINITE);
  CloseHandle(Held->Id);
  Held->Id = nullptr;
}

struct Gate::State {
  SRWLOCK Lock = SRWLOCK_INIT;
  CONDITION_VARIABLE Woken = CONDITION_VARIABLE_INIT;
};

Gate::Gate() : Held(new State) {}
// Slim locks and condition variables need no destroy call.
Gate::~Gate() = default;
void Gate::Enter() { AcquireSRWLockExclusive(&Held->Lock); }
void Gate::Leave() { ReleaseSRWLockExclusive(&Held->Lock); }
void Gate::Wait() { SleepConditionVariableSRW(&Held->Woken, &Held->Lock, INFINITE, 0); }
void Gate::WakeAll() { WakeAllConditionVariable(&Held->Woken); }
