// A scripted fake of the Windows services and DirectInput 8 that the core
// calls. It records every call in order, keeps the bytes written to each
// handle with the console attribute in force for each byte, plays results
// from queues, and can make any service fail at its n-th call.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform.h"

inline HANDLE const FakeOut = (HANDLE)0x1001;
inline HANDLE const FakeErr = (HANDLE)0x1002;
inline HANDLE const FakeEvent = (HANDLE)0x2001;
inline HANDLE const FakeProcess = (HANDLE)0x3001;
inline HMODULE const FakeModule = (HMODULE)0x400000;

// The attribute recorded for bytes that did not go to a console.
const WORD NoAttribute = 0xFFFF;
const HRESULT FakeFailure = (HRESULT)0x80004005;       // E_FAIL
const HRESULT FakeInvalidParam = (HRESULT)0x80070057;  // DIERR_INVALIDPARAM

// ExitProcess throws this, so a test sees the exit and goes on.
struct FakeExit {
  UINT code;
};
// WaitForSingleObject throws this when the script has no device read left:
// the endless cycle's way out in a test.
struct FakeScriptEnd {};

struct DeviceRead {
  LONG lX;
  LONG lY;
  HRESULT result = DI_OK;
};

struct WrittenByte {
  char byte;
  WORD attribute;
};

struct FakePlatformState {
  std::vector<std::string> Trace;
  std::string CommandLine = "vantrel.exe";

  // Both standard handles start as one shared console; a test may redirect
  // either. Attribute calls and WriteConsoleA fail on a handle that is not a
  // console, as on Windows.
  HANDLE StdOutput = FakeOut;  // what GetStdHandle hands out
  HANDLE StdError = FakeErr;
  bool OutIsConsole = true;
  bool ErrIsConsole = true;
  WORD ConsoleAttribute = 0x1E;  // something other than 0x07, to see it set
  std::map<HANDLE, std::vector<WrittenByte>> Written;

  LONGLONG Frequency = 1000000;
  std::deque<LONGLONG> CounterReadings;
  std::deque<POINT> CursorPositions;
  std::deque<DeviceRead> DeviceReads;
  std::deque<std::array<INT, 3>> MouseParamsQueue;  // popped per query...
  std::array<INT, 3> MouseParams = {6, 10, 0};      // ...and kept when the queue is empty

  // Service name -> the call (1-based) that fails; DirectInput calls then
  // return FailureResult. A positive one is a success code other than DI_OK:
  // the call then still hands out the object it creates.
  std::map<std::string, int> FailAt;
  HRESULT FailureResult = FakeFailure;
  std::map<std::string, int> Calls;

  int DirectInputReferences = 0;
  int DeviceReferences = 0;
  int DeviceReleases = 0;
  int DirectInputReleases = 0;
};

extern FakePlatformState Fake;

// Empties the fake and RunState for a new test.
void ResetFake();
// Queues what a successful start-up reads: one counter reading and one
// pointer position.
void ScriptStartUp(LONGLONG counter = 1000, POINT cursor = {500, 400});

// The bytes written to a handle, and the attribute of each of them.
std::string Output(HANDLE handle);
std::vector<WORD> Attributes(HANDLE handle);
// Attributes as runs of equal ones, "18x07 17x47 23x07".
std::string AttributeRuns(const std::vector<WORD>& attributes);
// The trace entries whose call name starts with prefix.
std::vector<std::string> TraceOf(const std::string& prefix);

// Run the core and catch its ends. Return the exit code, or -1 when the
// script ran out (the cycle did not stop by itself).
int RunStartUp();
int RunMainRoutine();
