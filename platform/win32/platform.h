// The seam for the Windows builds: the system's own headers.
#pragma once

#define WIN32_LEAN_AND_MEAN
#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>

// dinput.h builds on the types that windows.h declares.
#include <dinput.h>
