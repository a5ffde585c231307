#pragma once
// CRC-32 of ISO 3309 / ITU-T V.42, as PNG chunks and zlib use it.

#include <cstddef>
#include <cstdint>

extern uint32_t crc_table[256];
extern bool crc_table_computed;

void make_crc_table();

// Runs the register over the bytes, without the final complement, so that a checksum can be
// computed in pieces; start from 0xffffffff and complement at the end.
uint32_t update_crc(uint32_t crc, const unsigned char *buf, size_t len);

// The CRC-32 of the bytes.
uint32_t crc(const unsigned char *buf, size_t len);
