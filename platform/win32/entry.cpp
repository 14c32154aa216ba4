// The process entry. The program takes its command line from the system
// and needs nothing from the C runtime, so no runtime start-up code is
// linked: nothing runs before the first start-up step.
#include "platform.h"

#include "cycle.h"
#include "x87_precision.h"

extern "C" void mainCRTStartup() {
  SetFullX87Precision();
  MainRoutine();
}
