/*
 * Tells long work whether to give up, from a flag that another thread may raise and a callback
 * asked at timed intervals. Once up, the flag stays up until cancel_reset or cancel_begin.
 */
#include "perturb/cancel.h"

#include <atomic>
#include <chrono>

namespace {

int64_t cancel_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void cancel_begin(cancel *c, bool (*check)(void *data), void *data) {
  c->check = check;
  c->data = data;
  c->raised = false;
  c->next = 0;
}

void cancel_reset(cancel *c) {
  std::atomic_ref<bool>(c->raised).store(false);
  c->next = 0;
}

void cancel_raise(cancel *c) { std::atomic_ref<bool>(c->raised).store(true); }

bool cancel_is_raised(cancel *c) {
  return c && std::atomic_ref<bool>(c->raised).load(std::memory_order_relaxed);
}

bool cancel_raised(cancel *c) {
  if (!c) return false;
  if (cancel_is_raised(c)) return true;
  if (!c->check) return false;
  int64_t now = cancel_now();
  if (now < c->next) return false;
  // Moved on before the check runs, so after a refusal, calls in the next 20,000,000 ns return
  // false.
  c->next = now + int64_t(cancel_interval * 1e9);
  if (!c->check(c->data)) return false;
  cancel_raise(c);
  return true;
}
