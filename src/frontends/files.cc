// Placeholder until the file front end lands.
#include "corvane.h"

extern "C" CORVANE_API corvane_status corvane_seal_file(
    const char *, const char *, const char *, const char *, const char *,
    uint32_t, int32_t, const char *) {
  return CORVANE_ERR_IO;
}

extern "C" CORVANE_API corvane_status corvane_open_file(
    const char *, const char *, const char *, corvane_envelope_header *) {
  return CORVANE_ERR_IO;
}
