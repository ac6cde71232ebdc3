// Placeholder until the benchmark lands.
#include "corvane.h"

extern "C" CORVANE_API double corvane_benchmark(int32_t) { return 0.0; }
