// The core's error codes by name (OMK_ERR_INVALID_PARAMETER is 450001, ...), made from the one
// table in OMKErrorCodes.def that also gives errorMessageOf its texts.
#pragma once

#include <cstdint>

enum OMKErrorCode : int32_t {
#define OMK_ERROR_CODE(name, number, text) OMK_ERR_##name = number,
#include "OMKErrorCodes.def"
#undef OMK_ERROR_CODE
};
