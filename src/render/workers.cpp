#include <GL/glew.h>

#include "render/workers.h"

#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/context.h"
#include "platform/logging.h"

struct workers {
  context *ctx;  // borrowed
  std::vector<context_worker> contexts;  // one for each thread
  std::vector<std::thread> threads;
  std::mutex lock;
  std::condition_variable wake, done;
  int reported = 0;  // threads that are ready, or have failed to make their context
  int ready = 0;     // of those, the ones at work
  const std::function<void(int)> *job = nullptr;
  unsigned long generation = 0;  // counts the jobs handed out
  int pending = 0;               // workers still at the current job
  bool quit = false;
  int wanted = 1;        // workers asked for
  bool started = false;  // some threads and contexts made
};

namespace {

void worker_main(workers *w, size_t slot, std::function<void(int)> warm) {
  // The contexts never move: room for all was made at the start.
  context_worker &cw = w->contexts[slot];
  // Without a window the contexts are made here, all at once, while the main thread
  // starts the first slice; windows exist only on the main thread, which made them.
  if (w->ctx->kind == context_surfaceless) context_worker_begin(w->ctx, &cw);
  bool ok = context_worker_make_current(w->ctx, &cw);
  const int k = int(slot) + 1;
  if (ok && warm) {
    warm(k);
    glFinish();
  }
  unsigned long seen = 0;
  {
    std::lock_guard<std::mutex> hold(w->lock);
    w->reported += 1;
    if (ok) w->ready += 1;
    // Jobs handed out before this worker was ready are not its own.
    seen = w->generation;
  }
  w->done.notify_all();
  if (!ok) return;
  for (;;) {
    const std::function<void(int)> *job;
    {
      std::unique_lock<std::mutex> hold(w->lock);
      w->wake.wait(hold, [&] { return w->quit || w->generation != seen; });
      if (w->quit) break;
      seen = w->generation;
      job = w->job;
    }
    (*job)(k);
    // Another context reads what this one wrote only once it is complete.
    glFinish();
    std::lock_guard<std::mutex> hold(w->lock);
    if (--w->pending == 0) w->done.notify_all();
  }
  context_worker_release(w->ctx);
  // Each thread deletes its own context, all at once; windows go on the main thread.
  if (w->ctx->kind == context_surfaceless) context_worker_end(w->ctx, &cw);
}

// Waits until every thread has its context or has given up; returns the workers at work.
int wait_ready(workers *w) {
  std::unique_lock<std::mutex> hold(w->lock);
  w->done.wait(hold, [&] { return w->reported == int(w->threads.size()); });
  return w->ready;
}

}  // namespace

workers *workers_new(context *c, int count) {
  // The renderer allocates and frees large blocks at every draw. Each thread's malloc
  // arena would grow and shrink for them, and every such change of the address space
  // stops all the threads' cores: with several workers that costs more than the work.
  // Freed memory stays with the process instead, to be used again.
  if (count > 1) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 64 << 20);
  }
  workers *w = new workers;
  w->ctx = c;
  w->wanted = count;
  return w;
}

int workers_wanted(workers *w) { return w ? w->wanted : 1; }

void workers_start(workers *w, int count, const std::function<void(int)> &warm) {
  if (!w) return;
  const size_t have = w->threads.size();
  const size_t want = size_t(std::max(0, std::min(count, w->wanted) - 1));
  if (want <= have) return;
  if (!w->started) w->contexts.reserve(size_t(w->wanted > 1 ? w->wanted - 1 : 0));
  w->started = true;
  {
    // Workers still starting count the threads they wait for.
    std::lock_guard<std::mutex> hold(w->lock);
    w->contexts.resize(want, context_worker{});
    // Windows are made on the main thread only.
    if (w->ctx->kind == context_window)
      for (size_t k = have; k < want; ++k) context_worker_begin(w->ctx, &w->contexts[k]);
    for (size_t k = have; k < want; ++k) w->threads.emplace_back(worker_main, w, k, warm);
  }
}

void workers_delete(workers *w) {
  if (!w) return;
  {
    std::lock_guard<std::mutex> hold(w->lock);
    w->quit = true;
  }
  w->wake.notify_all();
  for (auto &t : w->threads) t.join();
  for (auto &cw : w->contexts) context_worker_end(w->ctx, &cw);
  delete w;
}

int workers_count(workers *w) {
  if (!w || !w->started) return 1;
  int ready = wait_ready(w);
  if (ready < int(w->threads.size()) && !w->quit) {
    static bool told = false;
    if (!told) log_message(LOG_WARN, "couldn't create contexts for all render workers, using %d\n", ready + 1);
    told = true;
  }
  return ready + 1;
}

int workers_ready(workers *w) {
  if (!w || !w->started) return 1;
  std::lock_guard<std::mutex> hold(w->lock);
  return w->ready + 1;
}

void workers_run(workers *w, const std::function<void(int)> &job) {
  if (workers_ready(w) == 1) {
    job(0);
    return;
  }
  // The workers read what this context wrote before: it must be complete.
  glFinish();
  {
    std::lock_guard<std::mutex> hold(w->lock);
    w->job = &job;
    w->pending = w->ready;
    w->generation += 1;
  }
  w->wake.notify_all();
  job(0);
  std::unique_lock<std::mutex> hold(w->lock);
  w->done.wait(hold, [&] { return w->pending == 0; });
}

void workers_share(int n, int k, int parts, int *first, int *count) {
  long long a = (long long)n * k / parts, b = (long long)n * (k + 1) / parts;
  *first = int(a);
  *count = int(b - a);
}
