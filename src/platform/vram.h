#pragma once
// Free video memory from the vendor extensions, in kB; 0 or less when unknown.

int vram_nvidia();
int vram_ati();
int vram_available();
