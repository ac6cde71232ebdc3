// SPDX-License-Identifier: Apache-2.0
// The public header compiles as C++ with -pedantic -Werror.
#include "corvane.h"

static_assert(sizeof(corvane_envelope_header) == CORVANE_HEADER_SIZE);
