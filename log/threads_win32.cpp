#include <windows.h>

#include "threads.h"

namespace {

struct Call {
  void (*Body)(void*);
  void* Arg;
};

DWORD WINAPI RunCall(LPVOID p) {
  const Call call = *static_cast<Call*>(p);
  delete static_cast<Call*>(p);
  call.Body(call.Arg);
  return 0;
}

}  // namespace

struct Thread::Handle {
  HANDLE Id = nullptr;
};

Thread::Thread() : Held(new Handle) {}
Thread::~Thread() { Join(); }

bool Thread::Start(void (*body)(void*), void* arg) {
  Call* call = new Call{body, arg};
  Held->Id = CreateThread(nullptr, 0, RunCall, call, 0, nullptr);
  if (Held->Id == nullptr) {
    delete call;
    return false;
  }
  return true;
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
Gate::~Gate() = default;
void Gate::Enter() { AcquireSRWLockExclusive(&Held->Lock); }
void Gate::Leave() { ReleaseSRWLockExclusive(&Held->Lock); }
void Gate::Wait() { SleepConditionVariableSRW(&Held->Woken, &Held->Lock, INFINITE, 0); }
void Gate::WakeAll() { WakeAllConditionVariable(&Held->Woken); }
