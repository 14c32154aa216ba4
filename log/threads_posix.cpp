/*
 * Backs Thread and Gate with POSIX threads: Start puts the body and its argument in the heap-held
 * Handle, and the new thread reads them from there until Join has waited for it.
 */
#include <pthread.h>

#include "threads.h"

struct Thread::Handle {
  pthread_t Id;
  // No pthread_t value means "none", so this flag tells Join whether Id names a thread still to be
  // joined; joining one twice is undefined.
  bool Running = false;
  void (*Body)(void*) = nullptr;
  void* Arg = nullptr;
};

namespace {

void* RunBody(void* handle) {
  const Thread::Handle* held = static_cast<Thread::Handle*>(handle);
  held->Body(held->Arg);
  return nullptr;
}

}  // namespace

Thread::Thread() : Held(new Handle) {}
Thread::~Thread() { Join(); }

bool Thread::Start(void (*body)(void*), void* arg) {
  Held->Body = body;
  Held->Arg = arg;
  Held->Running = pthread_create(&Held->Id, nullptr, RunBody, Held.get()) == 0;
  return Held->Running;
}

void Thread::Join() {
  if (!Held->Running) return;
  pthread_join(Held->Id, nullptr);
  Held->Running = false;
}

struct Gate::State {
  pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t Woken = PTHREAD_COND_INITIALIZER;
};

Gate::Gate() : Held(new State) {}
Gate::~Gate() {
  pthread_cond_destroy(&Held->Woken);
  pthread_mutex_destroy(&Held->Lock);
}
void Gate::Enter() { pthread_mutex_lock(&Held->Lock); }
void Gate::Leave() { pthread_mutex_unlock(&Held->Lock); }
void Gate::Wait() { pthread_cond_wait(&Held->Woken, &Held->Lock); }
void Gate::WakeAll() { pthread_cond_broadcast(&Held->Woken); }
