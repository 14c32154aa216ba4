// The seam for the host build: just the Win32 and DirectInput 8 pieces that
// the core uses, declared from their documented shapes. The test fake
// (tests/fake_platform.cpp) defines every function and interface here.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define STDMETHODCALLTYPE

typedef int BOOL;
typedef int INT;
typedef unsigned int UINT;
// The 32-bit names come from fixed-width types because long is 64 bits on many 64-bit hosts, while
// these Win32 types stay at 32. Plain long here would double DIMOUSESTATE's three axes and break
// its size check.
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::uint32_t DWORD;
typedef std::uint16_t WORD;
typedef std::int64_t LONGLONG;
typedef std::uint64_t ULONGLONG;
typedef LONG HRESULT;
typedef void VOID;
typedef void* LPVOID;
typedef void* HANDLE;
typedef void* HINSTANCE;
typedef void* HMODULE;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;
// The struct is named but never completed here, so a caller can pass a pointer to it, or null, but
// cannot look inside.
typedef struct FakeOverlapped* LPOVERLAPPED;
typedef struct FakeSecurityAttributes* LPSECURITY_ATTRIBUTES;

#define TRUE 1
#define FALSE 0

union LARGE_INTEGER {
  LONGLONG QuadPart;
};

struct POINT {
  LONG x;
  LONG y;
};

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  unsigned char Data4[8];
};
// Being references, these keep the identity of the caller's GUID, so an implementation can compare
// addresses instead of contents.
typedef const GUID& REFIID;
typedef const GUID& REFGUID;

// Going through intptr_t widens -1 to the pointer's size, so all bits of the handle are set on
// 32-bit and 64-bit hosts alike.
#define INVALID_HANDLE_VALUE ((HANDLE)(std::intptr_t)-1)
// The cast wraps the negative number into 32 unsigned bits: -11 becomes 4294967285.
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
#define HIGH_PRIORITY_CLASS 0x00000080
#define ENABLE_PROCESSED_OUTPUT 0x0001
// These are bits to be combined: red, green and blue text give 0x07, adding BACKGROUND_RED gives
// 0x47, and red text with intensity gives 0x0C.
#define FOREGROUND_BLUE 0x0001
#define FOREGROUND_GREEN 0x0002
#define FOREGROUND_RED 0x0004
#define FOREGROUND_INTENSITY 0x0008
#define BACKGROUND_GREEN 0x0020
#define BACKGROUND_RED 0x0040
#define SPI_GETMOUSE 0x0003
#define INFINITE 0xFFFFFFFF

HANDLE WINAPI GetCurrentProcess();
BOOL WINAPI SetPriorityClass(HANDLE process, DWORD priorityClass);
BOOL WINAPI SetConsoleTitleA(LPCSTR title);
HANDLE WINAPI GetStdHandle(DWORD which);
BOOL WINAPI SetConsoleMode(HANDLE console, DWORD mode);
BOOL WINAPI SetConsoleTextAttribute(HANDLE console, WORD attribute);
BOOL WINAPI WriteFile(HANDLE file, const VOID* buffer, DWORD count, LPDWORD written,
                      LPOVERLAPPED overlapped);
BOOL WINAPI WriteConsoleA(HANDLE console, const VOID* buffer, DWORD count, LPDWORD written,
                          LPVOID reserved);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL WINAPI GetCursorPos(POINT* point);
BOOL WINAPI SystemParametersInfoA(UINT action, UINT param, LPVOID value, UINT winIni);
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCSTR name);
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL WINAPI ResetEvent(HANDLE event);
VOID WINAPI Sleep(DWORD milliseconds);
LPSTR WINAPI GetCommandLineA();
// Since callers are compiled on the promise that this does not return, a definition has to leave
// by throwing or by ending the process.
[[noreturn]] VOID WINAPI ExitProcess(UINT exitCode);

// DirectInput 8, with only the methods that the program calls.
#define DIRECTINPUT_VERSION 0x0800
// HRESULT is signed: negative values are failures, and a positive one such as S_FALSE (1) is a
// success that still differs from DI_OK.
#define DI_OK ((HRESULT)0)

struct DIMOUSESTATE {
  LONG lX;
  LONG lY;
  LONG lZ;
  unsigned char rgbButtons[4];
};
static_assert(sizeof(DIMOUSESTATE) == 16, "DirectInput's mouse state record is 16 bytes");

struct DIDATAFORMAT;  // opaque here: the program only passes its address
typedef const DIDATAFORMAT* LPCDIDATAFORMAT;

// The method order here is not that of the system's COM interfaces, so an object and its callers
// must both be built against this header.
struct IUnknown {
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

struct IDirectInputDevice8A : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT format) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE event) = 0;
  virtual HRESULT STDMETHODCALLTYPE Acquire() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) = 0;
};
typedef IDirectInputDevice8A* LPDIRECTINPUTDEVICE8A;

struct IDirectInput8A : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* device,
                                                 LPUNKNOWN outer) = 0;
};

extern const GUID IID_IDirectInput8A;
extern const GUID GUID_SysMouse;
extern const DIDATAFORMAT c_dfDIMouse;

// The result travels through an untyped pointer, so an implementation must store the address of an
// IDirectInput8A there, which is the type the caller reads back.
HRESULT WINAPI DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out,
                                  LPUNKNOWN outer);
