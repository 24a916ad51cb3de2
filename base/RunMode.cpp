/*
 * Stores the silent-run flag as one process-wide int, which IsSilentRun reads.
 */
#include "base/RunMode.h"

namespace {
volatile int g_silent = 0;
}

void SetSilentRun(bool silent) { g_silent = silent ? 1 : 0; }
bool IsSilentRun() { return g_silent != 0; }
