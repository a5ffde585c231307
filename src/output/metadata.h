#pragma once
// The key/value text that saved images carry in their header comments.

#include <cstddef>

#include <mpfr.h>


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
// A value as one line of text: backslash, line ends, tabs and other control characters
// written as "\\", "\n", "\r", "\t" and "\xhh"; every other byte as it is. Writes into
// `out` (may be null) and returns the length, without the zero byte that ends it.
size_t metadata_escape(const char *value, char *out);
// The value that metadata_escape wrote, in place; text it would not have written is kept.
void metadata_unescape(char *text);
size_t metadata_strlen(const metadata *s, const char *prefix);
bool metadata_string(const metadata *s, const char *prefix, char *string, size_t length);

// Adds an entry after the entry `after`, or at the end when `after` is null or not there;
// a key already there takes the value in place.
void metadata_insert_after(metadata *s, const char *after, const char *key, const char *value);
// Entries formatted from numbers; a value that cannot be formatted leaves its entry out.
void metadata_put_mpfr(metadata *s, const char *key, const mpfr_t x);
void metadata_put_int(metadata *s, const char *key, long long x);
void metadata_put_double(metadata *s, const char *key, const char *format, double x);
void metadata_put_bool(metadata *s, const char *key, bool x);  // "yes" or "no"
// The title line and then one line per entry, each after `prefix`; null when out of
// memory. Caller frees the result with free().
char *metadata_text(const metadata *s, const char *prefix, const char *title);
