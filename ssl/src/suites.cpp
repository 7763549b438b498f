/*
 * Maps single option bytes to 2-byte suite codes through a fixed table and builds lists from them.
 * An option goes through the table, then a check of its cipher parameters, then a search of the
 * list built so far, so a runnable suite appears once, at its first mention.
 */
#include "suites.h"

#include <algorithm>

#include "crypto/suite_params.h"

namespace omk::ssl {
namespace {

struct SuiteOption {
  uint8_t option;
  uint16_t code;
};

constexpr SuiteOption kSuiteOptions[] = {
    {1, 0x0001}, {2, 0x0002},  {3, 0x0003},  {4, 0x0004},   {5, 0x0005},   {6, 0x0006},
    {8, 0x0008}, {9, 0x0009}, {10, 0x000A}, {11, 0x002F}, {109, 0x0096}, {110, 0x010A},
};

bool runnable(uint16_t code) {
  const crypto::SuiteParams *p = crypto::findSuite(code);
  return p != nullptr && p->kind != crypto::CipherKind::Null;
}

}  // namespace

uint16_t suiteForOption(uint8_t option) {
  for (const SuiteOption &o : kSuiteOptions) {
    if (o.option == option) return o.code;
  }
  return 0;
}

Bytes buildSuiteList(std::span<const uint8_t> options) {
  Bytes list;
  for (uint8_t option : options) {
    const uint16_t code = suiteForOption(option);
    // Code 0 marks an option missing from the table.
    if (code == 0 || !runnable(code) || suiteListHas(list, code)) continue;
    // High byte first: 0x010A is stored as 01 0A, the order suiteListHas reads back.
    list.push_back(static_cast<uint8_t>(code >> 8));
    list.push_back(static_cast<uint8_t>(code));
  }
  return list;
}

Bytes buildCompressionList(std::span<const uint8_t> options) {
  Bytes list;
  for (uint8_t option : options) {
    if (option == 0 && std::find(list.begin(), list.end(), 0) == list.end()) list.push_back(0);
  }
  return list;
}

// Compares whole pairs: in 00 0A 00 2F, 0x0A00 is not found. An odd last byte is ignored.
bool suiteListHas(std::span<const uint8_t> list, uint16_t suite) {
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    if ((list[i] << 8 | list[i + 1]) == suite) return true;
  }
  return false;
}

}  // namespace omk::ssl
