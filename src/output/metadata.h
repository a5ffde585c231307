#pragma once
// The key/value text that saved images carry in their header comments.

#include <cstddef>

#include "shell/logging.h"

struct render_options;
struct tiling;
struct zoom;

struct metadata_node {
  metadata_node *next;
  metadata_node *prev;
  char *key;
  char *value;
};

// Entries in insertion order between two sentinels; each key at most once.
struct metadata {
  metadata_node head;
  metadata_node tail;
};

metadata *metadata_new();
void metadata_delete(metadata *s);
metadata_node *metadata_find(metadata *s, const char *key);
const char *metadata_lookup(metadata *s, const char *key);
void metadata_update(metadata *s, const char *key, const char *value);
void metadata_remove(metadata *s, const char *key);
size_t metadata_strlen(const metadata *s, const char *prefix);
bool metadata_string(const metadata *s, const char *prefix, char *string, size_t length);

// Statistics of the image being saved, as the image module's image_result gives them.
struct metadata_stats {
  result_t result;
  double iterations, exterior, interior, glitch;
};

// Caller frees the result with free(). `tiling`, `zoom` and `stats` may be null (without
// statistics the "stats.*" entries are left out); `pass` is the render's pass index + 1
// for perturbation, 0 otherwise, -1 for screenshots.
char *collect_metadata_to_string(const char *prefix, const render_options *render_options,
                                 const struct tiling *tiling, const struct zoom *zoom, int pass,
                                 const metadata_stats *stats);
