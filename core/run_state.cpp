/*
 * Defines the state block the other files share, zeroed as static storage.
 */
#include "run_state.h"

RunStateBlock RunState;
