/*
 * Plays the platform from a script and records what the core does with it. Tests queue counter
 * readings, device reads and pointer positions in the global Fake, and the functions here take
 * them in order, note each call as text in Fake.Trace and store written bytes per handle with
 * their colour attribute. The core's endless cycle is left by exceptions, which the Run functions
 * turn into a number. A test calls ResetFake first, then fills the script, runs, and then looks at
 * the output, the attributes and the trace.
 */
#include "fake_platform.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "cycle.h"
#include "run_state.h"
#include "startup.h"

FakePlatformState Fake;

namespace {

// Counts the call and says whether the script makes it fail.
bool Fails(const std::string& service) {
  // A service not seen before starts at 0, so its first call is number 1. With
  // FailAt["GetCursorPos"] = 4 the fourth call fails and the fifth succeeds again. Ask once per
  // platform call, since asking is what counts it.
  int call = ++Fake.Calls[service];
  auto it = Fake.FailAt.find(service);
  return it != Fake.FailAt.end() && it->second == call;
}

// Callers trace before they test for failure, so a call that fails is in the trace too.
void Trace(const std::string& entry) { Fake.Trace.push_back(entry); }

// Names stand in for addresses so that tests can compare trace entries as fixed text.
std::string HandleName(HANDLE handle) {
  if (handle == FakeOut) return "out";
  if (handle == FakeErr) return "err";
  if (handle == FakeEvent) return "event";
  if (handle == INVALID_HANDLE_VALUE) return "invalid";
  if (handle == NULL) return "null";
  return "other";
}

// Two digits are the minimum, not a limit: 7 gives 0x07 and 0x0800 gives 0x800.
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

bool IsConsole(HANDLE handle) {
  return (handle == FakeOut && Fake.OutIsConsole) || (handle == FakeErr && Fake.ErrIsConsole);
}

// Each byte is stored with the attribute in force at the moment of writing, so a later colour
// change does not alter it. Bytes to a redirected handle get NoAttribute.
void Record(HANDLE handle, const VOID* buffer, DWORD count) {
  const char* bytes = (const char*)buffer;
  WORD attribute = IsConsole(handle) ? Fake.ConsoleAttribute : NoAttribute;
  for (DWORD i = 0; i < count; ++i) Fake.Written[handle].push_back({bytes[i], attribute});
}

// An empty queue means that the core asked for more than the test scripted. The logic_error is not
// caught by RunStartUp or RunMainRoutine, so it reaches the test as a failure instead of passing
// for a normal end.
template <typename T>
T Pop(std::deque<T>& queue, const char* what) {
  if (queue.empty()) throw std::logic_error(std::string("script has no ") + what + " left");
  T value = queue.front();
  queue.pop_front();
  return value;
}

struct FakeDevice : IDirectInputDevice8A {
  ULONG Release() override {
    Trace("Release(device)");
    ++Fake.DeviceReleases;
    // The count is tested before it is lowered, so a release at 0 is reported. ADD_FAILURE does
    // not stop the run, and the trace goes on.
    if (Fake.DeviceReferences <= 0) ADD_FAILURE() << "device released more often than created";
    return (ULONG)--Fake.DeviceReferences;
  }
  HRESULT SetDataFormat(LPCDIDATAFORMAT format) override {
    // The format is recognised by its address, because the program treats it as opaque.
    Trace(std::string("SetDataFormat(") + (format == &c_dfDIMouse ? "c_dfDIMouse" : "other") + ")");
    return Fails("SetDataFormat") ? Fake.FailureResult : DI_OK;
  }
  HRESULT SetEventNotification(HANDLE event) override {
    Trace("SetEventNotification(" + HandleName(event) + ")");
    return Fails("SetEventNotification") ? Fake.FailureResult : DI_OK;
  }
  HRESULT Acquire() override {
    Trace("Acquire");
    return Fails("Acquire") ? Fake.FailureResult : DI_OK;
  }
  HRESULT GetDeviceState(DWORD size, LPVOID data) override {
    Trace("GetDeviceState(" + std::to_string(size) + ")");
    // DirectInput checks the size against the data format's and fills nothing.
    if (size != sizeof(DIMOUSESTATE)) return FakeInvalidParam;
    // A call with a wrong size has already returned and is not counted for FailAt. A failure
    // injected here leaves the queued read in place for the next call.
    if (Fails("GetDeviceState")) return Fake.FailureResult;
    DeviceRead read = Pop(Fake.DeviceReads, "device read");
    // A result scripted in the read itself does use up that read. Any value but DI_OK, S_FALSE (1)
    // included, returns without filling the caller's record.
    if (read.result != DI_OK) return read.result;
    DIMOUSESTATE state = {read.lX, read.lY, 0, {0, 0, 0, 0}};
    *(DIMOUSESTATE*)data = state;
    return DI_OK;
  }
};

struct FakeDirectInput : IDirectInput8A {
  ULONG Release() override {
    Trace("Release(directinput)");
    ++Fake.DirectInputReleases;
    if (Fake.DirectInputReferences <= 0) ADD_FAILURE() << "DirectInput released too often";
    return (ULONG)--Fake.DirectInputReferences;
  }
  HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* device, LPUNKNOWN outer) override;
};

FakeDevice TheDevice;
FakeDirectInput TheDirectInput;

HRESULT FakeDirectInput::CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* device,
                                      LPUNKNOWN outer) {
  Trace(std::string("CreateDevice(") + (&guid == &GUID_SysMouse ? "GUID_SysMouse" : "other") +
        (outer == NULL ? ",null)" : ",outer)"));
  if (*device != NULL) ADD_FAILURE() << "CreateDevice into a reference that is still held";
  HRESULT result = Fails("CreateDevice") ? Fake.FailureResult : DI_OK;
  // Only negative results are failures; a FailureResult of 1 would pass on to the lines below and
  // be returned along with a device.
  if (result < 0) {
    *device = NULL;
    return result;
  }
  // A success code other than DI_OK still hands out the device.
  ++Fake.DeviceReferences;
  *device = &TheDevice;
  return result;
}

}  // namespace

const GUID IID_IDirectInput8A = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 1}};
const GUID GUID_SysMouse = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 2}};
struct DIDATAFORMAT {
  DWORD size;
};
// The extern declaration in platform.h gives this const external linkage, so the core and the
// address check in SetDataFormat see the same object.
const DIDATAFORMAT c_dfDIMouse = {24};

HANDLE WINAPI GetCurrentProcess() {
  Trace("GetCurrentProcess");
  return FakeProcess;
}

BOOL WINAPI SetPriorityClass(HANDLE process, DWORD priorityClass) {
  Trace(std::string("SetPriorityClass(") + (process == FakeProcess ? "process" : "other") + "," +
        Hex(priorityClass) + ")");
  return !Fails("SetPriorityClass");
}

BOOL WINAPI SetConsoleTitleA(LPCSTR title) {
  Trace(std::string("SetConsoleTitleA(") + title + ")");
  return !Fails("SetConsoleTitleA");
}

// A request for neither standard handle is traced as "?" and answered with the error handle. An
// injected failure gives INVALID_HANDLE_VALUE, not null, as the Win32 function does.
HANDLE WINAPI GetStdHandle(DWORD which) {
  bool out = which == STD_OUTPUT_HANDLE;
  Trace(std::string("GetStdHandle(") +
        (out                         ? "out"
         : which == STD_ERROR_HANDLE ? "err"
                                     : "?") +
        ")");
  if (Fails("GetStdHandle")) return INVALID_HANDLE_VALUE;
  return out ? Fake.StdOutput : Fake.StdError;
}

BOOL WINAPI SetConsoleMode(HANDLE console, DWORD mode) {
  Trace("SetConsoleMode(" + HandleName(console) + "," + std::to_string(mode) + ")");
  // The console test comes first, so a call on a redirected handle fails without being counted:
  // FailAt numbers refer to calls on a console. The same holds for the attribute and
  // WriteConsoleA.
  return IsConsole(console) && !Fails("SetConsoleMode");
}

BOOL WINAPI SetConsoleTextAttribute(HANDLE console, WORD attribute) {
  Trace("SetConsoleTextAttribute(" + HandleName(console) + "," + Hex(attribute) + ")");
  if (!IsConsole(console) || Fails("SetConsoleTextAttribute")) return FALSE;
  // Later writes take their colour from here. A failed call returns before this line and leaves
  // the old colour in force.
  Fake.ConsoleAttribute = attribute;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, const VOID* buffer, DWORD count, LPDWORD written,
                      LPOVERLAPPED overlapped) {
  // The string is built from the count because the buffer need not end in a zero byte.
  Trace("WriteFile(" + HandleName(file) + ",\"" + std::string((const char*)buffer, count) + "\")");
  if (written != &RunState.WrittenCount) ADD_FAILURE() << "WriteFile without WrittenCount";
  if (overlapped != NULL) ADD_FAILURE() << "WriteFile with an overlapped record";
  // Unlike WriteConsoleA, this accepts console and redirected handles alike; an invalid handle
  // fails without being counted.
  if (file == INVALID_HANDLE_VALUE || Fails("WriteFile")) return FALSE;
  Record(file, buffer, count);
  *written = count;
  return TRUE;
}

BOOL WINAPI WriteConsoleA(HANDLE console, const VOID* buffer, DWORD count, LPDWORD written,
                          LPVOID reserved) {
  Trace("WriteConsoleA(" + HandleName(console) + ",\"" + std::string((const char*)buffer, count) +
        "\")");
  if (written != &RunState.WrittenCount) ADD_FAILURE() << "WriteConsoleA without WrittenCount";
  if (reserved != NULL) ADD_FAILURE() << "WriteConsoleA with a reserved argument";
  if (!IsConsole(console) || Fails("WriteConsoleA")) return FALSE;
  Record(console, buffer, count);
  *written = count;
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  Trace("QueryPerformanceFrequency");
  if (Fails("QueryPerformanceFrequency")) return FALSE;
  frequency->QuadPart = Fake.Frequency;
  return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  Trace("QueryPerformanceCounter");
  // An injected failure returns before the queue is touched, so the reading stays for the next
  // call. GetCursorPos works the same way.
  if (Fails("QueryPerformanceCounter")) return FALSE;
  count->QuadPart = Pop(Fake.CounterReadings, "counter reading");
  return TRUE;
}

BOOL WINAPI GetCursorPos(POINT* point) {
  Trace("GetCursorPos");
  if (Fails("GetCursorPos")) return FALSE;
  *point = Pop(Fake.CursorPositions, "cursor position");
  return TRUE;
}

BOOL WINAPI SystemParametersInfoA(UINT action, UINT param, LPVOID value, UINT winIni) {
  Trace("SystemParametersInfoA(" + std::to_string(action) + "," + std::to_string(param) + "," +
        (value == RunState.MouseParams ? "MouseParams" : "other") + "," + std::to_string(winIni) +
        ")");
  if (Fails("SystemParametersInfoA")) return FALSE;
  // Each call takes one queued set, and the last one taken stays in MouseParams. With sets A and B
  // queued, the calls return A, B, B and so on; with none queued, they repeat MouseParams.
  if (!Fake.MouseParamsQueue.empty()) {
    Fake.MouseParams = Fake.MouseParamsQueue.front();
    Fake.MouseParamsQueue.pop_front();
  }
  INT* values = (INT*)value;
  for (int i = 0; i < 3; ++i) values[i] = Fake.MouseParams[i];
  return TRUE;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  Trace(std::string("GetModuleHandleA(") + (name == NULL ? "null" : name) + ")");
  return FakeModule;
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCSTR name) {
  Trace(std::string("CreateEventA(") + (attributes == NULL ? "null" : "attributes") + "," +
        std::to_string(manualReset) + "," + std::to_string(initialState) + "," +
        (name == NULL ? "null" : name) + ")");
  return Fails("CreateEventA") ? NULL : FakeEvent;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  Trace("WaitForSingleObject(" + HandleName(handle) + "," +
        (milliseconds == INFINITE ? std::string("INFINITE") : std::to_string(milliseconds)) + ")");
  // This is where a script normally ends: with no device read left, the wait would never be
  // satisfied, so it throws. The trace entry is already made, which is why an expected call list
  // closes with one more wait. Reads that run out elsewhere end in Pop's logic_error instead.
  if (Fake.DeviceReads.empty()) throw FakeScriptEnd();
  return 0;
}

BOOL WINAPI ResetEvent(HANDLE event) {
  Trace("ResetEvent(" + HandleName(event) + ")");
  return TRUE;
}

VOID WINAPI Sleep(DWORD milliseconds) { Trace("Sleep(" + std::to_string(milliseconds) + ")"); }

LPSTR WINAPI GetCommandLineA() {
  Trace("GetCommandLineA");
  // The core gets a pointer into Fake's own string, which holds until that string is changed or
  // ResetFake replaces it.
  return Fake.CommandLine.data();
}

VOID WINAPI ExitProcess(UINT exitCode) {
  Trace("ExitProcess(" + std::to_string(exitCode) + ")");
  // Throwing keeps the promise not to return and carries the code out through the core to
  // RunStartUp or RunMainRoutine.
  throw FakeExit{exitCode};
}

HRESULT WINAPI DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out,
                                  LPUNKNOWN outer) {
  Trace(std::string("DirectInput8Create(") + (instance == FakeModule ? "module" : "other") + "," +
        Hex(version) + "," + (&iid == &IID_IDirectInput8A ? "IID_IDirectInput8A" : "other") +
        (outer == NULL ? ",null)" : ",outer)"));
  HRESULT result = Fails("DirectInput8Create") ? Fake.FailureResult : DI_OK;
  // On failure the caller's pointer keeps its old value, whereas CreateDevice sets it to null.
  if (result < 0) return result;
  // A success code other than DI_OK still hands out the object.
  ++Fake.DirectInputReferences;
  *out = (IDirectInput8A*)&TheDirectInput;
  return result;
}

// The core's global RunState is renewed together with the fake, or one case's state would leak
// into the next. This also empties the queues, so it must come before any scripting.
void ResetFake() {
  Fake = FakePlatformState();
  RunState = RunStateBlock();
}

// Start-up takes one counter reading and one pointer position. The queues are first in, first out,
// so call this before queuing anything for the cycles.
void ScriptStartUp(LONGLONG counter, POINT cursor) {
  Fake.CounterReadings.push_back(counter);
  Fake.CursorPositions.push_back(cursor);
}

// A handle that was never written to gives an empty string, because the lookup creates an empty
// entry for it.
std::string Output(HANDLE handle) {
  std::string bytes;
  for (const WrittenByte& b : Fake.Written[handle]) bytes += b.byte;
  return bytes;
}

// Runs parallel to Output: entry i is the attribute of byte i, so positions found in the text can
// be used here.
std::vector<WORD> Attributes(HANDLE handle) {
  std::vector<WORD> attributes;
  for (const WrittenByte& b : Fake.Written[handle]) attributes.push_back(b.attribute);
  return attributes;
}

// Shortens a list to its lengths and values: 18 bytes of 0x07, 17 of 0x47 and 23 of 0x07 become
// "18x07 17x47 23x07". An empty list gives an empty string.
std::string AttributeRuns(const std::vector<WORD>& attributes) {
  std::string runs;
  for (size_t i = 0; i < attributes.size();) {
    size_t j = i;
    while (j < attributes.size() && attributes[j] == attributes[i]) ++j;
    char run[32];
    std::snprintf(run, sizeof run, "%s%zux%02X", runs.empty() ? "" : " ", j - i, attributes[i]);
    runs += run;
    // j has moved at least one past i, since an entry equals itself, so the loop always advances.
    i = j;
  }
  return runs;
}

// Matches from the start of an entry and keeps the order of the calls; an empty prefix returns the
// whole trace.
std::vector<std::string> TraceOf(const std::string& prefix) {
  std::vector<std::string> entries;
  for (const std::string& entry : Fake.Trace)
    if (entry.compare(0, prefix.size(), prefix) == 0) entries.push_back(entry);
  return entries;
}

// Gives the exit code, or -1 if start-up returned by itself. FakeScriptEnd is not caught here, so
// a wait during start-up with no read queued reaches the test.
int RunStartUp() {
  try {
    StartUp();
  } catch (const FakeExit& exit) {
    return (int)exit.code;
  }
  return -1;
}

// Gives the exit code if the core stopped itself. The end of the script is the expected way out
// and gives -1, as a plain return would.
int RunMainRoutine() {
  try {
    MainRoutine();
  } catch (const FakeExit& exit) {
    return (int)exit.code;
  } catch (const FakeScriptEnd&) {
  }
  return -1;
}
