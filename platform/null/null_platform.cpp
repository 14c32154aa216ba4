/*
 * Answers the platform calls from a few counters and a short movement table, so that the core runs
 * without a system beneath it. Each device read takes the next table entry and adds it to running
 * totals, and the pointer position is computed from those totals, so the pointer reflects a read
 * at once. Time moves only when the counter is read. Settings and tallies share NullPlatform,
 * which is to be set before a run and read after it; the counter, the table position and the
 * totals carry on from one run to the next.
 */
#include "null_platform.h"

#include <cstdio>
#include <cstdlib>

// The values are matched to the fields by position, so a change in the struct's order must be
// repeated here. A step of 10000 at 10000000 ticks per second is 1 ms.
NullPlatformState NullPlatform = {
    10000000,  // the 10 MHz counter of current Windows versions
    10000,     // one read per cycle at 1000 Hz
    1,        0, "vantrel", 0, 0, 0, 0,
};

namespace {

// Mouse movement, one entry per device read. Every x is positive, so no
// run of consecutive reads sums to nothing: with CursorScale 2 the pointer
// movement never equals the counts.
const LONG MoveX[8] = {3, 10, 2, 1, 15, 4, 1, 123};
// A y may be 0, as in the fourth entry, because x alone is enough to keep the pointer and the
// counts apart.
const LONG MoveY[8] = {-1, -4, 7, 0, -22, 4, -1, -45};

// This state is private to the file and has no reset, so a second run continues from the first
// one's counter and pointer position.
LONGLONG Counter = 1000000;
unsigned MoveIndex = 0;
LONG TotalX = 0;
LONG TotalY = 0;

// Just the addresses of these four are used, as handles that are non-null and differ from each
// other.
char StandardOutput;
char StandardError;
char Process;
char Event;
HANDLE const OutHandle = &StandardOutput;
HANDLE const ErrHandle = &StandardError;

// The last text written to the standard output, shown if the core stops.
const char* LastText = "";
// The length is kept because the text need not end in a zero byte. The text itself is not copied,
// so ExitProcess prints what the buffer holds by then.
DWORD LastTextLength = 0;

// Both write functions end here and leave the counting to it, so a write adds one to Calls, not
// two.
BOOL Write(HANDLE file, const VOID* buffer, DWORD count, LPDWORD written) {
  ++NullPlatform.Calls;
  if (file == OutHandle) {
    NullPlatform.OutBytes += count;
    LastText = (const char*)buffer;
    LastTextLength = count;
  } else {
    // A handle other than OutHandle is counted as standard error.
    NullPlatform.ErrBytes += count;
  }
  *written = count;
  return TRUE;
}

struct NullMouseDevice : IDirectInputDevice8A {
  ULONG STDMETHODCALLTYPE Release() override {
    ++NullPlatform.Calls;
    return 0;
  }
  HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT) override {
    ++NullPlatform.Calls;
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE) override {
    ++NullPlatform.Calls;
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE Acquire() override {
    ++NullPlatform.Calls;
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) override {
    ++NullPlatform.Calls;
    ++NullPlatform.DeviceReads;
    // A wrong size still counts as a device read, but the table position and the totals stay where
    // they were.
    if (size != sizeof(DIMOUSESTATE)) return -1;
    DIMOUSESTATE* state = (DIMOUSESTATE*)data;
    // The mask wraps the index over the 8 entries: read number 8, counted from 0, takes entry 0
    // again. The table's length must stay a power of two and match the mask.
    unsigned i = MoveIndex++ & 7;
    state->lX = MoveX[i];
    state->lY = MoveY[i];
    state->lZ = 0;
    state->rgbButtons[0] = state->rgbButtons[1] = state->rgbButtons[2] = state->rgbButtons[3] = 0;
    TotalX += MoveX[i];
    TotalY += MoveY[i];
    return DI_OK;
  }
};

struct NullDirectInput : IDirectInput8A {
  ULONG STDMETHODCALLTYPE Release() override {
    ++NullPlatform.Calls;
    return 0;
  }
  HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID, LPDIRECTINPUTDEVICE8A* device,
                                         LPUNKNOWN) override;
};

NullMouseDevice MouseDevice;
NullDirectInput DirectInput;

// Every caller gets the same static device, which is why Release has nothing to free.
HRESULT NullDirectInput::CreateDevice(REFGUID, LPDIRECTINPUTDEVICE8A* device, LPUNKNOWN) {
  ++NullPlatform.Calls;
  *device = &MouseDevice;
  return DI_OK;
}

}  // namespace

// The program only passes these on by address, so their values do not matter.
struct DIDATAFORMAT {
  DWORD dwSize;
};

// A const at namespace scope is normally private to its file; the extern declarations in
// platform.h are what make these three visible to the core.
const GUID IID_IDirectInput8A = {};
const GUID GUID_SysMouse = {};
const DIDATAFORMAT c_dfDIMouse = {24};

HRESULT WINAPI DirectInput8Create(HINSTANCE, DWORD, REFIID, LPVOID* out, LPUNKNOWN) {
  ++NullPlatform.Calls;
  *out = static_cast<IDirectInput8A*>(&DirectInput);
  return DI_OK;
}

HANDLE WINAPI GetCurrentProcess() {
  ++NullPlatform.Calls;
  return &Process;
}

BOOL WINAPI SetPriorityClass(HANDLE, DWORD) {
  ++NullPlatform.Calls;
  return TRUE;
}

BOOL WINAPI SetConsoleTitleA(LPCSTR) {
  ++NullPlatform.Calls;
  return TRUE;
}

HANDLE WINAPI GetStdHandle(DWORD which) {
  ++NullPlatform.Calls;
  return which == STD_OUTPUT_HANDLE ? OutHandle : ErrHandle;
}

BOOL WINAPI SetConsoleMode(HANDLE, DWORD) {
  ++NullPlatform.Calls;
  return TRUE;
}

BOOL WINAPI SetConsoleTextAttribute(HANDLE, WORD) {
  ++NullPlatform.Calls;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, const VOID* buffer, DWORD count, LPDWORD written, LPOVERLAPPED) {
  return Write(file, buffer, count, written);
}

BOOL WINAPI WriteConsoleA(HANDLE console, const VOID* buffer, DWORD count, LPDWORD written,
                          LPVOID) {
  return Write(console, buffer, count, written);
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  ++NullPlatform.Calls;
  frequency->QuadPart = NullPlatform.CounterFrequency;
  return TRUE;
}

// The step is added before the value is stored, so with the default settings the first reading is
// 1010000 and the next 1020000.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  ++NullPlatform.Calls;
  Counter += NullPlatform.CounterStep;
  count->QuadPart = Counter;
  return TRUE;
}

// The pointer starts at (512, 384). After the first read of (3, -1), scale 1 gives (515, 383) and
// scale 2 gives (518, 382).
BOOL WINAPI GetCursorPos(POINT* point) {
  ++NullPlatform.Calls;
  point->x = 512 + TotalX * NullPlatform.CursorScale;
  point->y = 384 + TotalY * NullPlatform.CursorScale;
  return TRUE;
}

// The caller's buffer must hold three INTs; for another action it is left untouched.
BOOL WINAPI SystemParametersInfoA(UINT action, UINT, LPVOID value, UINT) {
  ++NullPlatform.Calls;
  if (action != SPI_GETMOUSE) return FALSE;
  INT* params = (INT*)value;
  params[0] = 6;
  params[1] = 10;
  params[2] = NullPlatform.Acceleration;
  return TRUE;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR) {
  ++NullPlatform.Calls;
  return &Process;
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR) {
  ++NullPlatform.Calls;
  return &Event;
}

DWORD WINAPI WaitForSingleObject(HANDLE, DWORD) {
  ++NullPlatform.Calls;
  return 0;  // WAIT_OBJECT_0: a report is always waiting
}

BOOL WINAPI ResetEvent(HANDLE) {
  ++NullPlatform.Calls;
  return TRUE;
}

VOID WINAPI Sleep(DWORD) { ++NullPlatform.Calls; }

LPSTR WINAPI GetCommandLineA() {
  ++NullPlatform.Calls;
  // The cast drops const to fit the signature. The default text is a string literal, so the core
  // may read it but not write to it.
  return (LPSTR)NullPlatform.CommandLine;
}

// Nothing measured here should stop: say why the core stopped, loudly.
VOID WINAPI ExitProcess(UINT exitCode) {
  std::fprintf(stderr, "null platform: the core stopped with exit code %u after writing \"%.*s\"\n",
               exitCode, (int)LastTextLength, LastText);
  std::abort();
}
