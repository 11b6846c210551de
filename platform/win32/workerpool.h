// One set of worker threads for the whole process, as many as the machine has cores, for work
// that is cut into many short tasks (pictures of a page, pages of a print run): a thread made
// per task costs its start and the first touches of its stack every time, and tasks from
// several callers at once would otherwise run on more threads than there are cores.
#pragma once

#include <cstddef>
#include <functional>

namespace win32 {

// The cores the process may run on: those of its affinity mask (a process confined to a few
// cores, by its start or its container, gains nothing from more busy threads than those, and
// loses to their switching and to what each holds in memory), or else every core there is.
int UsableCores();

class CWorkerPool {
 public:
  // Made on first use and kept until the process ends.
  static CWorkerPool& Instance();

  int GetSize() const { return m_size; }
  // Queued in order; a task must not throw, nor wait for a later one unless it also runs it
  // itself (see ForEach), as every worker may be busy.
  void Submit(std::function<void()> task);
  // True on one of the pool's workers.
  static bool IsWorkerThread();
  // Workers waiting for a task with none queued, at the moment of asking: how many could help
  // with a pass that the caller would otherwise make alone.
  int GetIdleCount() const;

  // Calls body(i) once for each i in [0, count), on up to `helpers` workers and on the calling
  // thread, which takes its share instead of waiting idle: nested uses therefore never wait for
  // a free worker. Returns once every call has returned. taken(i), when given, runs on the
  // calling thread in order of i as soon as body(i) has returned, while the others go on; what
  // it throws stops further calls and is thrown from here.
  static void ForEach(size_t count, size_t helpers, const std::function<void(size_t)>& body,
                      const std::function<void(size_t)>& taken = nullptr);

  // Calls body(first, last) for consecutive bands of [0, rows) that together cover it: a pass over
  // a page's rows at the speed of memory. Two cores move as many bytes as the memory takes, or
  // nearly; more only wait for it, each at the cost of its processor time and of its waking, so
  // the calling thread takes one band and one worker the other (see ForEach). On a pool without
  // workers the caller takes all the rows.
  static void ForEachBand(int rows, const std::function<void(int first, int last)>& body);

 private:
  explicit CWorkerPool(int size);
  struct Impl;
  Impl* m_impl;
  int m_size;
};

}  // namespace win32
