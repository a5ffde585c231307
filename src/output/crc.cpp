/*
 * Computes CRC-32 a byte at a time through a 256-entry table, which the first update_crc call
 * fills and later calls share.
 */
#include "output/crc.h"

uint32_t crc_table[256];
bool crc_table_computed = false;

void make_crc_table() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
  crc_table_computed = true;
}

uint32_t update_crc(uint32_t crc, const unsigned char *buf, size_t len) {
  if (!crc_table_computed) make_crc_table();
  uint32_t c = crc;
  // The low byte of the register selects the entry that replaces eight single-bit steps.
  for (size_t n = 0; n < len; n++) c = crc_table[(c ^ buf[n]) & 0xff] ^ (c >> 8);
  return c;
}

uint32_t crc(const unsigned char *buf, size_t len) {
  return update_crc(0xffffffffu, buf, len) ^ 0xffffffffu;
}
