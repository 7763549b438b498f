// The cipher-suite option bytes of the options records and the suite codes they stand for.
#pragma once

#include <cstdint>
#include <span>

#include "common.h"

namespace omk::ssl {

// Suite code of an option byte; 0 when the byte stands for no suite.
uint16_t suiteForOption(uint8_t option);

// Builds the 2-byte suite codes (big-endian, in the caller's order) from option bytes. Unknown bytes
// are skipped, and so are the suites the record layer cannot run (no parameters, or the NULL
// cipher), so such a suite is never offered or chosen.
Bytes buildSuiteList(std::span<const uint8_t> options);

// Builds the compression methods from option bytes (only 0, method null, exists).
Bytes buildCompressionList(std::span<const uint8_t> options);

// True when the 2-byte code list holds the suite.
bool suiteListHas(std::span<const uint8_t> list, uint16_t suite);

}  // namespace omk::ssl
