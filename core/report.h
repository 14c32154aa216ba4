// The report line on the standard output and the footer on the standard error.
#pragma once

#include "platform.h"

// The column heading: printed once at start-up, drawn again after every line
// as the footer (its CR LF then becomes a bare CR).
extern const char ColumnHeading[];
const DWORD ColumnHeadingLength = 56;

// Writes value in decimal at text (room for 11 bytes); returns the byte count.
int FormatDecimal(LONG value, char* text);
// Report rate in Hz: frequency / interval rounded to nearest, ties to even,
// low 32 bits; 0 for an empty interval.
LONG ComputeRateHz(LONGLONG frequency, LONGLONG interval);
// The 18-byte mouse column, from MouseState.
void WriteMouseColumn();
// Pointer column, rate, acceleration field, line end and footer.
void FinishReportLine();
// The footer on ErrHandle, ending in a bare CR.
void WriteFooter();
