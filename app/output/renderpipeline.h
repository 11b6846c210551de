// The steps of a print run that need no more of the page than its drawn pixels (encoding,
// colour reduction, writing and syncing files, spooling) run beside the drawing of the next
// pages: on the process's worker pool, a few pages deep, and finished on the sink's thread
// strictly in the order the pages came, so names, files and their order are as if one page
// were done after the other.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

class CRenderPipeline {
 public:
  class Step {
   public:
    virtual ~Step() = default;
    // On a worker; what it throws is handed to Finish.
    virtual void Run() = 0;
    // Hands start to a worker once the step is worth starting: at once by default; a step whose
    // pictures are being made on the pool waits for them there instead of on a worker. It may
    // throw only before start is handed on: the pipeline then drops the step.
    virtual void WhenReady(std::function<void()> start);
    // On the sink's thread, in page order; false when the page failed (the sink records why).
    virtual bool Finish(std::exception_ptr failure) = 0;
  };

  // Pages a sink keeps in flight beside the one it draws: 0 runs every step at once on the
  // sink's thread. By default a quarter of the cores, at least one and at most four, so memory
  // stays bounded.
  static int GetDepth();
  // -1 goes back to the default; tests compare a run at 0 with one at the default.
  static void SetDepth(int depth);

  // While any pipeline lives, large buffers freed between pages stay with the process.
  CRenderPipeline();
  // Waits for the steps still running and finishes none.
  ~CRenderPipeline();
  CRenderPipeline(const CRenderPipeline&) = delete;
  CRenderPipeline& operator=(const CRenderPipeline&) = delete;

  // Starts the step; finishes the oldest ones while more than the depth are in flight. False
  // when finishing one failed.
  bool Add(std::unique_ptr<Step> step);
  // Finishes every step in order; stops at the first that fails and drops the rest.
  bool FinishAll();
  // Waits for the running steps and drops them: nothing of theirs is kept.
  void DropAll();
  bool IsEmpty() const { return m_entries.empty(); }
  // True, on any thread, while the steps in flight are the last ones for now: from FinishAll (or
  // a step run at once) until the next Add. Their steps may then spread their last work over the
  // pool, whose workers would otherwise wait.
  bool IsDraining() const { return m_draining.load(std::memory_order_relaxed); }
  bool Any(const std::function<bool(const Step&)>& test) const;

 private:
  struct Pending;
  struct Entry {
    std::unique_ptr<Step> step;
    std::shared_ptr<Pending> pending;
  };
  bool FinishOldest();

  std::deque<Entry> m_entries;
  std::atomic<bool> m_draining{false};
};
