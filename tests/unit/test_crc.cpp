/*
 * Checks the CRC-32 code against known values, whole and in pieces.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "output/crc.h"

TEST(Crc, AgreesWithZlibAndComposesInPieces) {
  const unsigned char *check = reinterpret_cast<const unsigned char *>("123456789");
  EXPECT_EQ(crc(check, 9), 0xCBF43926u);
  EXPECT_EQ(crc(check, 0), 0u);
  const unsigned char iend[] = {'I', 'E', 'N', 'D'};
  EXPECT_EQ(crc(iend, 4), 0xAE426082u);  // the CRC every PNG ends with
  // update_crc works on the raw register: the caller seeds it with all ones and inverts it after
  // the last piece.
  uint32_t r = update_crc(0xffffffffu, check, 4);
  r = update_crc(r, check + 4, 5);
  EXPECT_EQ(r ^ 0xffffffffu, 0xCBF43926u);
  unsigned char all[256];
  for (int i = 0; i < 256; ++i) all[i] = (unsigned char)i;
  EXPECT_EQ(crc(all, 256), 0x29058C73u);
}
