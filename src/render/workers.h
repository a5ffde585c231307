#pragma once
// Render workers: threads, each with its own OpenGL context sharing the main one's
// buffers and textures, that run one job over their shares of a pass at the same time.
// Worker 0 is the calling thread in the main context, so one worker is no thread at all.

#include <functional>

struct context;
struct workers;

// `count` workers in all; fewer when the contexts for them cannot be made (logged).
workers *workers_new(context *c, int count);
void workers_delete(workers *w);
// Starts threads until `count` workers (the caller included, at most the number asked
// for) exist; they make their contexts while the caller goes on, and until then there
// is one worker, the caller. Start-up alone thus makes none of them, and a small render
// only a few. Each worker k (from 1) started here then runs `warm`(k), if given, before
// it counts as ready: what its first job would otherwise wait for.
void workers_start(workers *w, int count, const std::function<void(int k)> &warm = {});
// The number of workers asked for, whether or not they exist yet.
int workers_wanted(workers *w);
// Waits, the first time, until every worker is ready or has failed.
int workers_count(workers *w);
// The workers ready now, the caller included: those that the next job goes to.
int workers_ready(workers *w);

// Runs job(k) for every worker k ready now, worker 0 on the calling thread, and returns
// when all are done; each worker finishes its OpenGL work before it counts as done, so
// what it wrote is there for every context afterwards. A worker keeps its number k,
// from 1 to the number asked for, whichever others are ready.
void workers_run(workers *w, const std::function<void(int k)> &job);

// Share k of n items split as evenly as possible: [first, first + count).
void workers_share(int n, int k, int parts, int *first, int *count);
