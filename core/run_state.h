// The program's one state block: every field lives for the whole run and
// starts at zero until start-up gives it its first value.
#pragma once

#include "platform.h"

struct PointerMovement {
  LONG dx;
  LONG dy;
};

struct RunStateBlock {
  HANDLE OutHandle;
  HANDLE ErrHandle;
  LARGE_INTEGER CounterFrequency;
  bool CatchUpAllowed;

  IDirectInputDevice8A* MouseDevice;
  HANDLE DataEvent;

  DIMOUSESTATE MouseState;
  DIMOUSESTATE CatchUpState;
  POINT Cursor;
  POINT LastCursor;
  PointerMovement PointerMove;
  LARGE_INTEGER CycleStamp;
  LARGE_INTEGER CheckStamp;

  LONG MatchSign;
  LONG PrevMatchSign;
  LONG EqualRun;
  LONG MismatchRun;
  bool CatchUpActive;

  LARGE_INTEGER LastStamp;
  LONG RateHz;
  INT MouseParams[3];
  bool AccelSeen;
  DWORD WrittenCount;
};

extern RunStateBlock RunState;

// Counts and pixels are 32-bit and wrap on overflow instead of being
// undefined; real movements never come near the range.
inline LONG WrappingAdd(LONG a, LONG b) { return (LONG)((ULONG)a + (ULONG)b); }
inline LONG WrappingSubtract(LONG a, LONG b) { return (LONG)((ULONG)a - (ULONG)b); }
