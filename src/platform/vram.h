#pragma once
// Free video memory from the vendor extensions, in kB; 0 or less when unknown.

int vram_nvidia();
int vram_ati();
int vram_available();
// Bytes of address space that the process's limit (ulimit -v) still leaves; -1 when there
// is no limit or it cannot be read. A software renderer's buffers and textures live there.
long long vram_address_space_left();
