/*
 * Checks the VLT_BIN byte buffer and the memory comparison. A buffer is filled, copied,
 * overwritten with an empty one, reset and freed, and after each step its length and pointer must
 * agree: empty means length 0 and a null value. Missing arguments must be reported as errors.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "VortaAcIO.h"

namespace {

TEST(BinTest, SetCopyResetFree) {
  VLT_BIN *a = VLT_BIN_New();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->length, 0u);
  EXPECT_EQ(a->value, nullptr);

  // The zero in the middle shows that the length decides what is copied, not a terminator.
  const unsigned char bytes[] = {1, 2, 3, 0, 5};
  ASSERT_EQ(VLT_BIN_Set(a, bytes, sizeof bytes), 0);
  ASSERT_EQ(a->length, sizeof bytes);
  EXPECT_EQ(std::memcmp(a->value, bytes, sizeof bytes), 0);
  EXPECT_NE(a->value, bytes) << "the buffer must hold its own copy";

  VLT_BIN b{};
  ASSERT_EQ(VLT_BIN_Copy(&b, a), 0);
  ASSERT_EQ(b.length, sizeof bytes);
  EXPECT_NE(b.value, a->value);
  EXPECT_EQ(std::memcmp(b.value, bytes, sizeof bytes), 0);

  VLT_BIN empty{};
  // Copying an empty buffer over a full one empties the target, so b holds nothing that needs a
  // reset at the end.
  EXPECT_EQ(VLT_BIN_Copy(&b, &empty), 0);
  EXPECT_EQ(b.length, 0u);
  EXPECT_EQ(b.value, nullptr);

  VLT_BIN_Reset(a);
  EXPECT_EQ(a->length, 0u);
  EXPECT_EQ(a->value, nullptr);
  VLT_BIN_Free(a);
  VLT_BIN_Free(nullptr);
}

TEST(BinTest, RejectsMissingArguments) {
  VLT_BIN b{};
  EXPECT_NE(VLT_BIN_Set(nullptr, nullptr, 0), 0);
  const unsigned char one = 1;
  EXPECT_NE(VLT_BIN_Set(&b, nullptr, 1), 0);
  EXPECT_NE(VLT_BIN_Copy(&b, nullptr), 0);
  EXPECT_EQ(VLT_BIN_Set(&b, &one, 1), 0);
  VLT_BIN_Reset(&b);
}

TEST(MemoryTest, EqualComparesEveryByte) {
  const unsigned char a[] = {1, 2, 3, 4};
  const unsigned char lastDiffers[] = {1, 2, 3, 5};
  const unsigned char firstDiffers[] = {9, 2, 3, 4};
  // With length 3 the differing fourth byte is out of range and the result is equal. Two null
  // pointers match at length 0, while a single null at length 1 is unequal.
  const struct {
    const void *left, *right;
    size_t length;
    int equal;
  } kCases[] = {
      {a, a + 0, sizeof a, 1},  {a, lastDiffers, sizeof a, 0}, {a, firstDiffers, sizeof a, 0},
      {a, lastDiffers, 3, 1},   {nullptr, nullptr, 0, 1},      {a, nullptr, 1, 0},
      {nullptr, a, 1, 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << c.length << " " << c.left << " " << c.right);
    EXPECT_EQ(VLT_Memory_Equal(c.left, c.right, c.length), c.equal);
  }
}

}  // namespace
