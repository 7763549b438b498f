// Symbol visibility for Ommica's libraries. Everything is built hidden; a declaration marked
// OMK_EXPORT is part of a deliverable's interface.
#pragma once

#define OMK_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define OMK_EXTERN_C_BEGIN extern "C" {
#define OMK_EXTERN_C_END }
#else
#define OMK_EXTERN_C_BEGIN
#define OMK_EXTERN_C_END
#endif
