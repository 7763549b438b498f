/*
 * Turns scrambled keypad characters back into password characters, in place. Each character is
 * looked up in a fixed table, and the result less 32 is an index into the alphabet supplied by the
 * caller.
 */
#include "ScrambleTable.h"

namespace omk::keypad {

const std::array<int32_t, 129> kScrambleTable = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,
    16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,
    109, 90,  49,  39,  119, 34,  96,  32,  37,  121, 114, 48,  35,  97,  84,  81,
    50,  106, 87,  56,  47,  41,  110, 116, 82,  71,  125, 107, 36,  72,  43,  57,
    128, 99,  88,  105, 44,  108, 113, 117, 112, 91,  73,  38,  86,  65,  92,  58,
    61,  69,  42,  89,  103, 102, 33,  53,  127, 75,  45,  60,  55,  100, 74,  68,
    62,  83,  46,  66,  122, 123, 115, 80,  111, 52,  101, 63,  59,  54,  51,  98,
    78,  93,  94,  104, 120, 77,  85,  64,  124, 79,  70,  126, 40,  67,  95,  118,
    76,
};

void descramble(std::span<unsigned char> scrambled, std::span<const unsigned char> alphabet) {
  for (unsigned char &c : scrambled) {
    if (c == 0) return;
    if (c == ' ') continue;
    // '#' is 35, its table entry is 39, so it takes alphabet[7]. Bytes from 0x80 up are kept away
    // from the table, and control characters map to themselves, which gives a negative index.
    const int32_t index = c >= 0x80 ? -1 : kScrambleTable[c] - 32;
    const bool known = index >= 0 && index < static_cast<int32_t>(kAlphabetSize) &&
                       static_cast<std::size_t>(index) < alphabet.size();
    // The zero written for an unmapped character is what decodeKeypadText looks for to find the
    // end.
    c = known ? alphabet[static_cast<std::size_t>(index)] : 0;
    if (c == 0) return;  // the password ends here
  }
}

}  // namespace omk::keypad
