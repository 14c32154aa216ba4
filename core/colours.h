// The console attributes the program writes with, named once: each coloured
// field sets its attribute, writes, and sets NormalAttribute back.
#pragma once

#include "platform.h"

// Light grey on black, the console's default: plain text, the heading.
const WORD NormalAttribute = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
// White on red: the acceleration field when it is on, and the footer's
// EnPtPr once acceleration has been seen.
const WORD HighlightAttribute = BACKGROUND_RED | NormalAttribute;
// The pointer column when the pointer moved farther than the raw counts:
// white on red.
const WORD PointerFartherAttribute = BACKGROUND_RED | NormalAttribute;
// The pointer column when it differs otherwise: white on green.
const WORD OtherwiseUnequalAttribute = BACKGROUND_GREEN | NormalAttribute;
// The fatal stop's message: bright red on black.
const WORD ErrorAttribute = FOREGROUND_RED | FOREGROUND_INTENSITY;
