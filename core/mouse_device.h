// The system mouse through DirectInput 8: relative axes, signalled through
// RunState.DataEvent.
#pragma once

#include "platform.h"

// Creates DataEvent and MouseDevice; true when the device is ready to acquire.
bool OpenMouseDevice();
// Acquires MouseDevice; DI_OK (0) is the only success.
HRESULT AcquireMouseDevice();
// Fills *state with the movement since the previous read; DI_OK is the only success.
HRESULT ReadMouseState(DIMOUSESTATE* state);
// Releases MouseDevice if it holds a reference, and empties it.
void ReleaseMouseDevice();
