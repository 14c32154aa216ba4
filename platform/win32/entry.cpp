// The process entry. The program takes its command line from the system
// and needs nothing from the C runtime, so no runtime start-up code is
// linked: nothing runs before the first start-up step.
#include "platform.h"

#include "cycle.h"

extern "C" void mainCRTStartup() {
  // NOTE: Windows starts a process with the x87 unit at 53-bit precision;
  // the C runtime we leave out would have set 64 bits. The report rate
  // divides in long double and must round from the full 64-bit quotient.
  __asm__ volatile("fninit");
  MainRoutine();
}
