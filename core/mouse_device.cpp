#include "mouse_device.h"

#include "run_state.h"

bool OpenMouseDevice() {
  RunState.DataEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
  // Without an event the cycle's wait would return at once, and the program
  // would spin at high priority printing empty lines: treat it as a failure.
  if (RunState.DataEvent == NULL) return false;

  IDirectInput8A* directInput = NULL;
  bool ready = false;
  if (DirectInput8Create(GetModuleHandleA(NULL), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                         (LPVOID*)&directInput, NULL) == DI_OK) {
    ReleaseMouseDevice();
    // The device stays in MouseDevice even when a later step fails, so that
    // the fatal stop releases it.
    ready = directInput->CreateDevice(GUID_SysMouse, &RunState.MouseDevice, NULL) == DI_OK &&
            RunState.MouseDevice->SetDataFormat(&c_dfDIMouse) == DI_OK &&
            RunState.MouseDevice->SetEventNotification(RunState.DataEvent) == DI_OK;
  }
  if (directInput != NULL) {
    directInput->Release();
    directInput = NULL;
  }
  return ready;
}

HRESULT AcquireMouseDevice() { return RunState.MouseDevice->Acquire(); }

HRESULT ReadMouseState(DIMOUSESTATE* state) {
  return RunState.MouseDevice->GetDeviceState(sizeof(DIMOUSESTATE), state);
}

void ReleaseMouseDevice() {
  if (RunState.MouseDevice == NULL) return;
  (void)RunState.MouseDevice->Release();
  RunState.MouseDevice = NULL;
}
