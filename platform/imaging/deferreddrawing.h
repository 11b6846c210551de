// Drawings of the engine's composites begun on a thread while a deferral is open there are
// planned at once on that thread (their pictures asked for, their colour set up, the context's
// transform and clip taken); their pictures are then made on the worker pool as workers come
// free, and Run lands them later, in order, on whatever thread calls it, making there what no
// worker has taken yet. A print run plans a page where the program's callbacks may run and draws
// it beside the next pages. Nothing else may draw on the context until Run is done.
#pragma once

#include <functional>
#include <memory>

#include "win32/types.h"

namespace yvoImage {

class CDeferredDrawing {
 public:
  // Opens on the calling thread; deferrals nest.
  CDeferredDrawing();
  // Closes if still open; drawings not run are dropped, once the pictures being made for them
  // are done.
  ~CDeferredDrawing();
  CDeferredDrawing(const CDeferredDrawing&) = delete;
  CDeferredDrawing& operator=(const CDeferredDrawing&) = delete;

  // Ends the deferral on the thread that opened it; later drawings there draw at once.
  void Close();
  bool IsEmpty() const;
  // Makes and lands every deferred drawing in order; the first failure ends it. Once.
  HRESULT Run();
  // Calls then on a worker of the pool once the pictures of the drawings deferred so far are
  // made (at once, queued, when they are), so that Run only lands them and never waits on a
  // worker for a picture another worker is making. While a print run waits for its last pages,
  // then is called once the first picture is made instead, and Run lands each picture as it
  // comes, beside the making of the rest. Call after Close, once.
  void WhenMade(std::function<void()> then);

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace yvoImage
