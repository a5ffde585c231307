/*
 * Keeps key/value strings in a doubly linked list and renders them as prefixed text lines.
 * Updates, including the typed put functions, go through metadata_update, which copies both
 * strings and either replaces a value in place or appends a node, so order and uniqueness of keys
 * are kept there. For output metadata_text measures with metadata_strlen, allocates, and fills
 * with metadata_string; both rely on metadata_escape, so the measured and written lengths agree.
 */
#include "output/metadata.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <mpfr.h>


// The sentinels live inside the struct and the nodes point at them, so a metadata must not be
// copied or moved by value. Their keys stay null, which is why every walk has to stop at the tail
// before reading a key.
metadata *metadata_new() {
  metadata *s = static_cast<metadata *>(calloc(1, sizeof(metadata)));
  if (!s) return nullptr;
  s->head.next = &s->tail;
  s->tail.prev = &s->head;
  return s;
}

void metadata_delete(metadata *s) {
  if (!s) return;
  for (metadata_node *n = s->head.next; n != &s->tail;) {
    metadata_node *next = n->next;
    free(n->key);
    free(n->value);
    free(n);
    n = next;
  }
  free(s);
}

metadata_node *metadata_find(metadata *s, const char *key) {
  for (metadata_node *n = s->head.next; n != &s->tail; n = n->next)
    if (strcmp(n->key, key) == 0) return n;
  return nullptr;
}

const char *metadata_lookup(metadata *s, const char *key) {
  metadata_node *n = metadata_find(s, key);
  return n ? n->value : nullptr;
}

void metadata_update(metadata *s, const char *key, const char *value) {
  // Copied before the old value is freed, so value may point into the entry being replaced. If
  // memory runs out the list stays as it was.
  char *v = strdup(value);
  if (!v) return;
  if (metadata_node *n = metadata_find(s, key)) {
    free(n->value);
    n->value = v;
    return;
  }
  metadata_node *n = static_cast<metadata_node *>(malloc(sizeof(metadata_node)));
  char *k = strdup(key);
  if (!n || !k) {
    free(n);
    free(k);
    free(v);
    return;
  }
  n->key = k;
  n->value = v;
  n->prev = s->tail.prev;
  n->next = &s->tail;
  s->tail.prev->next = n;
  s->tail.prev = n;
}

void metadata_remove(metadata *s, const char *key) {
  metadata_node *n = metadata_find(s, key);
  if (!n) return;
  n->prev->next = n->next;
  n->next->prev = n->prev;
  free(n->key);
  free(n->value);
  free(n);
}

// Runs the same code to measure and to write: with a null out only the count advances. A caller
// needs the returned length plus one byte.
size_t metadata_escape(const char *value, char *out) {
  static const char hex[] = "0123456789abcdef";
  size_t n = 0;
  auto put = [&](char c) {
    if (out) out[n] = c;
    ++n;
  };
  for (const unsigned char *v = (const unsigned char *)value; *v; ++v) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not compare as below 0x20.
    unsigned char c = *v;
    if (c == '\\') {
      put('\\');
      put('\\');
    } else if (c == '\n' || c == '\r' || c == '\t') {
      put('\\');
      put(c == '\n' ? 'n' : c == '\r' ? 'r' : 't');
    } else if (c < 0x20 || c == 0x7f) {
      put('\\');
      put('x');
      put(hex[c >> 4]);
      put(hex[c & 15]);
    } else {
      put(char(c));
    }
  }
  if (out) out[n] = 0;
  return n;
}

void metadata_unescape(char *text) {
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  char *out = text;
  // Writing in place works because an escape is longer than the byte it stands for, so out never
  // overtakes t: the four characters \x1b become the single byte 27. \x00 is left as text, since a
  // zero byte would cut the string short.
  for (const char *t = text; *t; ++t) {
    if (t[0] != '\\' || !t[1]) {
      *out++ = *t;
    } else if (t[1] == 'n' || t[1] == 'r' || t[1] == 't' || t[1] == '\\') {
      *out++ = t[1] == 'n' ? '\n' : t[1] == 'r' ? '\r' : t[1] == 't' ? '\t' : '\\';
      ++t;
    } else if (t[1] == 'x' && digit(t[2]) >= 0 && digit(t[3]) >= 0 && (digit(t[2]) || digit(t[3]))) {
      *out++ = char(digit(t[2]) * 16 + digit(t[3]));
      t += 3;
    } else {
      *out++ = *t;  // not an escape this writer makes: kept as it stands
    }
  }
  *out = 0;
}

// Counts prefix, key, space, escaped value and line end, without the final zero byte: prefix "# ",
// key "zoom" and value "5" give 2 + 4 + 1 + 1 + 1 = 9.
size_t metadata_strlen(const metadata *s, const char *prefix) {
  size_t p = strlen(prefix), total = 0;
  for (const metadata_node *n = s->head.next; n != &s->tail; n = n->next)
    total += p + strlen(n->key) + 1 + metadata_escape(n->value, nullptr) + 1;
  return total;
}

bool metadata_string(const metadata *s, const char *prefix, char *string, size_t length) {
  // With no room even for the zero byte nothing is written, and only an empty list counts as
  // complete.
  if (length == 0) return s->head.next == &s->tail;
  size_t used = 0;
  string[0] = 0;
  std::vector<char> value;
  for (const metadata_node *n = s->head.next; n != &s->tail; n = n->next) {
    // Each entry stays one line of the header, whatever its value holds.
    value.resize(metadata_escape(n->value, nullptr) + 1);
    metadata_escape(n->value, value.data());
    int w = snprintf(string + used, length - used, "%s%s %s\n", prefix, n->key, value.data());
    // snprintf returns the length the whole line needed, so a result equal to the room left
    // already means the text was cut.
    if (w < 0 || size_t(w) >= length - used) {
      // snprintf has filled the rest of the room with a terminated prefix of the line.
      return false;
    }
    used += size_t(w);
  }
  return true;
}

void metadata_insert_after(metadata *s, const char *after, const char *key, const char *value) {
  if (metadata_find(s, key) || !after) {
    metadata_update(s, key, value);
    return;
  }
  // Looked up before the new entry exists, so an `after` equal to the key finds no anchor and the
  // entry stays at the end.
  metadata_node *anchor = metadata_find(s, after);
  metadata_update(s, key, value);
  metadata_node *n = metadata_find(s, key);
  if (!anchor || !n || anchor->next == n) return;
  // Made at the end: moved behind its anchor.
  n->prev->next = n->next;
  n->next->prev = n->prev;
  n->prev = anchor;
  n->next = anchor->next;
  anchor->next->prev = n;
  anchor->next = n;
}

void metadata_put_mpfr(metadata *s, const char *key, const mpfr_t x) {
  char *v = nullptr;
  // Without a precision, %Re prints enough digits to read the number back exactly at the same
  // precision, rounding to nearest.
  if (mpfr_asprintf(&v, "%Re", x) < 0 || !v) return;
  metadata_update(s, key, v);
  // The string comes from MPFR's allocator, which need not be malloc.
  mpfr_free_str(v);
}

void metadata_put_int(metadata *s, const char *key, long long x) {
  char v[32];
  snprintf(v, sizeof(v), "%lld", x);
  metadata_update(s, key, v);
}

void metadata_put_double(metadata *s, const char *key, const char *format, double x) {
  char v[512];  // "%f" of a huge double needs more than 300 characters
  snprintf(v, sizeof(v), format, x);
  metadata_update(s, key, v);
}

void metadata_put_bool(metadata *s, const char *key, bool x) {
  metadata_update(s, key, x ? "yes" : "no");
}

char *metadata_text(const metadata *s, const char *prefix, const char *title) {
  // The extra 1 is the title's line end. Its zero byte is not counted, because the first entry is
  // written over it; the single zero byte at the end is added to length below.
  size_t title_length = strlen(prefix) + strlen(title) + 1;
  size_t length = title_length + metadata_strlen(s, prefix) + 1;
  char *text = static_cast<char *>(malloc(length));
  if (!text) return nullptr;
  snprintf(text, length, "%s%s\n", prefix, title);
  metadata_string(s, prefix, text + title_length, length - title_length);
  return text;
}
