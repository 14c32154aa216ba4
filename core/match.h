// Classifies a cycle's raw and pointer movements and switches the catch-up
// wait off and on.
#pragma once

// Sets MatchSign, colours the pointer column of an unequal cycle, and moves
// the run counters and CatchUpActive on.
void ClassifyMatch();
