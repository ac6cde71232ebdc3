// Placeholder until the armor lands.
#include "corvane.h"

extern "C" CORVANE_API corvane_status corvane_armor(const uint8_t *, uint64_t,
                                                    char **) {
  return CORVANE_ERR_INVALID;
}

extern "C" CORVANE_API corvane_status corvane_dearmor(const char *, uint8_t **,
                                                      uint64_t *) {
  return CORVANE_ERR_INVALID;
}
