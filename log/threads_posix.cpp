#include <pthread.h>

#include "threads.h"

namespace {

struct Call {
  void (*Body)(void*);
  void* Arg;
};

void* RunCall(void* p) {
  const Call call = *static_cast<Call*>(p);
  delete static_cast<Call*>(p);
  call.Body(call.Arg);
  return nullptr;
}

}  // namespace

struct Thread::Handle {
  pthread_t Id;
  bool Running = false;
};

Thread::Thread() : Held(new Handle) {}
Thread::~Thread() { Join(); }

bool Thread::Start(void (*body)(void*), void* arg) {
  Call* call = new Call{body, arg};
  if (pthread_create(&Held->Id, nullptr, RunCall, call) != 0) {
    delete call;
    return false;
  }
  Held->Running = true;
  return true;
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
