#include "logging.h"

int main() {
  log_target = stderr;
  return 0;
}
