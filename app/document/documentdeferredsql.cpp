// Deferred writes of the job-database back end: the image and image-match topics queue their
// changes, and one process-wide timer writes them a batch at a time.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "com/comdef.h"
#include "document/documentui.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"
#include "win32/wintime.h"

namespace {

// Process-wide: one timer drives the deferred writes of every back end.
struct DeferredState {
  std::set<CTheDocumentSQL*> pending;
  uintptr_t timerId = 0;
  CDeferredWriteTimer* timer = nullptr;
  CTheDocumentSQL::BatchWriter imageMatchWriter;
  CTheDocumentSQL::BatchWriter imageChangeWriter;
};

DeferredState& Deferred() {
  static DeferredState state;
  return state;
}

// Without a user interface there is no event loop to run a timer: pending writes wait for the
// next change or the close.
class NoTimer : public CDeferredWriteTimer {
 public:
  uintptr_t Set(unsigned) override { return 0; }
  void Kill(uintptr_t) override {}
};

CDeferredWriteTimer& Timer() {
  if (Deferred().timer) return *Deferred().timer;
  if (CDeferredWriteTimer* timer = DocumentUi().DeferredWriteTimer()) return *timer;
  static NoTimer none;
  return none;
}

bool WriteMatchBatch(CTheDocumentSQL& backEnd) {
  auto& writer = Deferred().imageMatchWriter;
  return writer ? writer(backEnd) : false;
}

bool WriteChangeBatch(CTheDocumentSQL& backEnd) {
  auto& writer = Deferred().imageChangeWriter;
  return writer ? writer(backEnd) : false;
}

}  // namespace

void CTheDocumentSQL::SetImageMatchBatchWriter(BatchWriter writer) {
  Deferred().imageMatchWriter = std::move(writer);
}
void CTheDocumentSQL::SetImageChangeBatchWriter(BatchWriter writer) {
  Deferred().imageChangeWriter = std::move(writer);
}
void CTheDocumentSQL::SetDeferredWriteTimer(CDeferredWriteTimer* timer) { Deferred().timer = timer; }
bool CTheDocumentSQL::IsPending(const CTheDocumentSQL* backEnd) {
  return Deferred().pending.count(const_cast<CTheDocumentSQL*>(backEnd)) != 0;
}
uintptr_t CTheDocumentSQL::GetDeferredTimerId() { return Deferred().timerId; }

void CTheDocumentSQL::DeferredWriteTimerProc() {
  DeferredState& state = Deferred();
  if (state.timerId) Timer().Kill(state.timerId);
  state.timerId = 0;
  const std::set<CTheDocumentSQL*> copy = state.pending;
  for (CTheDocumentSQL* backEnd : copy) {
    // A writer may have closed or destroyed another back end meanwhile.
    if (!state.pending.count(backEnd)) continue;
    if (WriteMatchBatch(*backEnd)) continue;
    if (WriteChangeBatch(*backEnd)) continue;
    state.pending.erase(backEnd);
  }
  if (!state.pending.empty()) state.timerId = Timer().Set(10);
}

void docsql::DropDeferredWrites(CTheDocumentSQL* backEnd) {
  DeferredState& state = Deferred();
  state.pending.erase(backEnd);
  if (state.pending.empty() && state.timerId) {
    Timer().Kill(state.timerId);
    state.timerId = 0;
  }
}

void CTheDocumentSQL::ScheduleFlush() {
  DeferredState& state = Deferred();
  if (state.timerId) Timer().Kill(state.timerId);
  state.pending.insert(this);
  state.timerId = Timer().Set(100);
}

void CTheDocumentSQL::FlushPendingWrites() {
  while (WriteMatchBatch(*this)) {
  }
  while (WriteChangeBatch(*this)) {
  }
  Deferred().pending.erase(this);
}

void CTheDocumentSQL::ForgetPendingWrites() { Deferred().pending.erase(this); }

bool docsql::RetryingBatch::Run(const char* failureText, const std::function<bool()>& write,
                                const std::function<void(const CString&)>& report) {
  const uint32_t now = GetTickCount();
  if (m_retryDelay && int32_t(now - m_retryAt) < 0) {
    // A drain that calls without pause gives up for now; the queue stays for the next run.
    if (++m_idleCalls > 1000) {
      m_idleCalls = 0;
      return false;
    }
    return true;
  }
  m_idleCalls = 0;
  std::string reason;
  try {
    const bool more = write();
    m_retryDelay = 0;
    m_reported = false;
    return more;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (const _com_error& e) {
    reason = CStringToUtf8(CString(e.ErrorMessage()));
  }
  if (!m_reported) {
    const CString message = CStringFromUtf8(std::string(failureText) + reason);
    if (report)
      report(message);
    else
      fprintf(stderr, "%s\n", CStringToUtf8(message).c_str());
    m_reported = true;
  }
  m_retryDelay = m_retryDelay ? std::min<uint32_t>(m_retryDelay * 2, 5000) : 100;
  m_retryAt = now + m_retryDelay;
  return true;
}
