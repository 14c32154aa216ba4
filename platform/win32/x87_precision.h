// The x87 unit's precision for the program's one floating-point step.
#pragma once

// NOTE: Windows starts a process with the x87 unit at 53-bit precision; the
// C runtime we leave out would have set 64 bits. The report rate divides in
// long double and must round from the full 64-bit quotient. fninit sets
// 64-bit precision and rounding to nearest, with every exception masked, and
// empties the x87 register stack: call it where nothing is held there.
[[gnu::always_inline]] inline void SetFullX87Precision() { __asm__ volatile("fninit"); }
