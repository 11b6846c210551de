/*
 * Runs CThread through a small Worker subclass and checks its IDs, reference counting, waiting,
 * exit handling, state record and registry. A test makes a worker with new, starts it, ends it
 * through TerminateAndWaitForEnd or a gate event, and gives up its own reference with
 * DeleteObject. Worker's destructor is protected, so tests cannot delete one directly and leave
 * that to the reference count. The destructor raises g_deleted, which the whole process shares, so
 * the deletion test compares it with the value it had at the start.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "vexacomm/cthread.h"

using namespace qel;

namespace {

std::atomic<int> g_deleted{0};

// Runs until told to stop (or for a while), optionally throwing.
class Worker : public CThread {
 public:
  explicit Worker(bool ignoreTerminate = false, bool throws = false)
      : CThread(true), m_ignore(ignoreTerminate), m_throws(throws), m_stop(GetWaitForTerminationEvent()) {}
  const char* GetThreadClassName() const override { return "Worker"; }
  std::atomic<bool> exited{false};
  // Belongs to the test, so it has to stay alive until Exit has run; null records nothing.
  std::atomic<bool>* exitSeen = nullptr;
  CEvent::_handle_t gate = nullptr;  // when set, Execute waits for it instead

 protected:
  ~Worker() override { ++g_deleted; }
  unsigned long Execute() override {
    if (m_throws) throw std::runtime_error("boom");
    if (gate)
      CEvent::Wait(gate, 10000);
    else if (m_ignore)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    else
      CEvent::Wait(m_stop, 10000);
    return 0;
  }
  void Exit() override {
    if (exitSeen) *exitSeen = true;
  }

 private:
  bool m_ignore;
  bool m_throws;
  CEvent::_handle_t m_stop;
};

// Run in a fresh process, whose first thread object must get ID 1.
void FirstThreeIds() {
  auto* a = new Worker;
  auto* b = new Worker;
  const int ida = a->GetThreadID();
  const int idb = b->GetThreadID();
  // A worker that was never started takes two releases here, while one that has ended takes a
  // single one. Releasing a before c is made is the point: a reused ID would give c 1 instead of
  // 3.
  a->DeleteObject();
  a->DeleteObject();
  auto* c = new Worker;
  const bool ok = ida == 1 && idb == 2 && c->GetThreadID() == 3;
  for (CThread* t : {static_cast<CThread*>(b), static_cast<CThread*>(c)}) {
    t->DeleteObject();
    t->DeleteObject();
  }
  std::exit(ok ? 0 : 1);
}

TEST(Thread, IdsCountFromOneAndAreNeverReused) {
  // This style runs the test binary again for the child, so the ID counter starts anew. A plain
  // fork would inherit the IDs that earlier tests had used up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FirstThreeIds(), testing::ExitedWithCode(0), "");
}

TEST(Thread, OwnerReleaseBeforeOrAfterTheEndDeletesOnce) {
  int before = g_deleted;
  auto* late = new Worker;
  late->StartThread();
  ASSERT_TRUE(late->TerminateAndWaitForEnd(10000));
  EXPECT_EQ(late->GetReferenceCount(), 1);
  EXPECT_TRUE(late->DeleteObject());
  EXPECT_EQ(g_deleted, before + 1);

  CEvent::_handle_t gate = CEvent::Create(false, __FILE__, __LINE__);
  auto* early = new Worker;
  early->gate = gate;
  early->StartThread();
  EXPECT_FALSE(early->DeleteObject());  // the thread still holds its reference
  CEvent::Set(gate);
  // The last reference is dropped on the worker's own thread and nothing here can join it, so the
  // test polls for at most 1000 times 10 ms, about ten seconds.
  for (int i = 0; i < 1000 && g_deleted != before + 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(g_deleted, before + 2);
  CEvent::Destroy(gate);
}

TEST(Thread, WaitOfZeroOnARunningThreadAnswersFalse) {
  // This worker ignores the termination event and sleeps 200 ms, so a wait of 0 still finds it
  // running.
  auto* w = new Worker(true);
  w->StartThread();
  EXPECT_FALSE(w->TerminateAndWaitForEnd(0));
  EXPECT_TRUE(w->TerminateAndWaitForEnd(-1));  // returns once Execute ends of its own accord
  w->DeleteObject();
}

TEST(Thread, ThrowingExecuteStillRunsExit) {
  std::atomic<bool> exitSeen{false};
  testing::internal::CaptureStderr();
  auto* w = new Worker(false, true);
  w->exitSeen = &exitSeen;
  w->StartThread();
  EXPECT_TRUE(w->TerminateAndWaitForEnd(10000));
  w->DeleteObject();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(exitSeen);
  EXPECT_NE(err.find("PreExecute:: UNHANDLED THREAD_EXCEPTION IN THREAD Worker"), std::string::npos) << err;
}

TEST(Thread, StateRecordFollowsTheThreadToItsEnd) {
  CThreadState state;
  struct Stateful : CThread {
    explicit Stateful(CThreadState& s) : CThread(s, true) {}
    const char* GetThreadClassName() const override { return "Stateful"; }
    unsigned long Execute() override { return 0; }
  };
  auto* t = new Stateful(state);
  EXPECT_STREQ(state.GetThreadStateRef()->GetStateText(), "NOT_YET_STARTED");
  t->StartThread();
  EXPECT_TRUE(state.GetThreadStateRef()->WaitForTermination(10000));
  EXPECT_STREQ(state.GetThreadStateRef()->GetStateText(), "TERMINATED");
  t->DeleteObject();
}

TEST(Thread, RegistryKeepsTheFirstEntryOfAnId) {
  CThreadMap map;
  EXPECT_TRUE(map.AddThread("one", 9001, 1, 2));
  EXPECT_FALSE(map.AddThread("two", 9001, 3, 4));
  CThreadMapEntry e;
  ASSERT_TRUE(map.FindThread(9001, e));
  EXPECT_EQ(e.GetThreadName(), "one");
  EXPECT_TRUE(map.RemoveThread(9001));
  EXPECT_FALSE(map.RemoveThread(9001));
}

}  // namespace
