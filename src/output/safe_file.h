#pragma once
// Files that appear whole or not at all: written under a temporary name in the same
// directory, then moved to a name nobody holds yet. An existing file or link is never
// replaced; a taken name gets a counter on its stem ("name-1.ppm", "name-2.ppm", ...).

#include <cstdio>
#include <string>

struct safe_file {
  FILE *file;         // open on the temporary while writing, else none
  std::string name;   // the name asked for
  std::string temp;   // the temporary's name
  std::string saved;  // the name the file got, once committed
};

// Creates the temporary for `name`; false (logged as "couldn't open output file") when it
// cannot be made.
bool safe_file_begin(struct safe_file *s, const char *name);
// Flushes, syncs and moves the temporary to a free name when `keep`, else removes it.
// False when the file could not be finished (logged as "error writing to file").
bool safe_file_end(struct safe_file *s, bool keep);
// Files that a signal ending the run removes until they are unguarded (at most four at
// once): the temporaries, and a run's claim on its name stem. Guarded when made, through
// safe_file_create_guarded.
void safe_file_unguard(const std::string &path);
// Creates `path` exclusively (never an existing name, never through a link), guarded from
// before it exists; the descriptor, or -1 with errno set. `own_name`: no other process
// can hold the name, so the guard removes it even if a signal comes before the file is
// known to be made; otherwise only after (the moment between is left unguarded).
int safe_file_create_guarded(const std::string &path, bool own_name);
// Marks a guarded file as this run's own, to be removed by a signal from now on.
void safe_file_arm(const std::string &path);
// The free name that `name` gets for counter n (0 leaves it as it is).
std::string safe_file_counted(const std::string &name, int n);
