// Symbol visibility for Ommica's libraries. Everything is built hidden; a declaration marked
// OMK_EXPORT is part of a deliverable's interface.
#pragma once

#ifdef _WIN32
// A DLL exports exactly what is marked; callers link its import library.
#define OMK_EXPORT __declspec(dllexport)
#else
#define OMK_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define OMK_EXTERN_C_BEGIN extern "C" {
#define OMK_EXTERN_C_END }
#else
#define OMK_EXTERN_C_BEGIN
#define OMK_EXTERN_C_END
#endif
