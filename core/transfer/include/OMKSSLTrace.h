// Where the SSL trace of the core's HTTPS exchanges goes: standard output unless a host says
// otherwise (null turns the trace off). Texts, hex dumps of 16 bytes a line and record headers.
#pragma once

#include <cstdio>

#include "omk_export.h"

OMK_EXPORT void OMKSetSSLTraceStream(std::FILE *stream);
