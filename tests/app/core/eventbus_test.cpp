/*
 * Checks how an EventSource delivers events to its EventSink objects when the sink list changes in
 * mid-delivery. The tests subscribe logging sinks, give some of them an action that adds, removes,
 * destroys or fires again, then compare the shared log with the expected order of calls. The rule
 * behind most cases is that a removal during a fire leaves a null entry, so positions stay valid
 * for each walk still running, and the list is compacted when the outermost fire ends. Links run
 * both ways, so the tests look at Sinks() on the source and Sources() on the sink.
 */
#include "core/eventbus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct PingEvent : Event {};

// A sink that logs what it hears and runs an optional action per event.
struct LogSink : EventSink {
  // The log is borrowed, not owned. Sinks live in a test body and the vector in the fixture, so
  // the vector outlives them.
  LogSink(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
  void OnConnect(EventSource*) override { log->push_back("+" + name); }
  void OnDisconnect(EventSource*) override { log->push_back("-" + name); }
  void OnEvent(EventSource* source, const Event&) override {
    log->push_back(name);
    // The action runs after the name is logged, so whatever a nested fire logs comes after this
    // sink's own entry.
    if (action) action(source);
  }
  std::string name;
  std::vector<std::string>* log;
  std::function<void(EventSource*)> action;
};

class EventBusTest : public ::testing::Test {
 protected:
  std::vector<std::string> log;
  // Drops the "+name" and "-name" entries so that a test can compare deliveries alone. A sink name
  // must therefore not begin with '+' or '-'.
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    for (const auto& e : log)
      if (e[0] != '+' && e[0] != '-') out.push_back(e);
    return out;
  }
};

TEST_F(EventBusTest, SelfRemovalDuringFireSkipsNothingAndCompacts) {
  EventSource source;
  LogSink a("a", &log), b("b", &log), c("c", &log);
  source.AddSink(&a);
  source.AddSink(&b);
  source.AddSink(&c);
  b.action = [&](EventSource* s) {
    EXPECT_TRUE(s->RemoveSink(&b));
    EXPECT_EQ(s->Sinks().size(), 3u);  // nulled, not erased, while firing
    EXPECT_EQ(s->RemovedCount(), 1);
  };
  source.Fire(PingEvent());
  // The second fire runs on the compacted list: the first gives a, b, c and this one a, c.
  source.Fire(PingEvent());
  EXPECT_EQ(Events(), (std::vector<std::string>{"a", "b", "c", "a", "c"}));
  EXPECT_EQ(source.Sinks(), (std::vector<EventSink*>{&a, &c}));
  EXPECT_EQ(source.RemovedCount(), 0);
  // Removal also clears the sink's own record of the source, not just the source's list.
  EXPECT_TRUE(b.Sources().empty());
}

TEST_F(EventBusTest, RemovingALaterSinkKeepsItFromTheCurrentEvent) {
  EventSource source;
  LogSink a("a", &log), b("b", &log), c("c", &log);
  source.AddSink(&a);
  source.AddSink(&b);
  source.AddSink(&c);
  // a is called first, so b's entry is already null when the walk gets to it and the walk goes on
  // to c.
  a.action = [&](EventSource* s) { s->RemoveSink(&b); };
  source.Fire(PingEvent());
  EXPECT_EQ(Events(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(source.Sinks().size(), 2u);
}

TEST_F(EventBusTest, SinkAddedDuringFireHearsTheCurrentEvent) {
  EventSource source;
  LogSink a("a", &log), late("late", &log);
  source.AddSink(&a);
  a.action = [&](EventSource* s) {
    // The source accepts the same sink twice, so without this test every further event would
    // subscribe late once more.
    if (late.Sources().empty()) s->AddSink(&late);
  };
  // late is appended after the walk has begun, so the walk can't fix its end when it starts.
  source.Fire(PingEvent());
  EXPECT_EQ(Events(), (std::vector<std::string>{"a", "late"}));
}

TEST_F(EventBusTest, NestedFireCompactsOnlyWhenTheOuterFireEnds) {
  EventSource source;
  LogSink a("a", &log), b("b", &log), c("c", &log);
  source.AddSink(&a);
  source.AddSink(&b);
  source.AddSink(&c);
  int depthSeenInside = 0;
  a.action = [&](EventSource* s) {
    // Only the outer call fires again. Without this check a would recurse without end, since the
    // nested fire calls a too.
    if (s->FiringDepth() == 1) {
      s->Fire(PingEvent());
      // The nested fire removed c but must have left its null entry in place.
      EXPECT_EQ(s->Sinks().size(), 3u);
      EXPECT_EQ(s->Sinks()[2], nullptr);
    }
  };
  b.action = [&](EventSource* s) {
    depthSeenInside = std::max(depthSeenInside, s->FiringDepth());
    // b runs at depth 2 and later at depth 1, and removes c in the nested run alone.
    if (s->FiringDepth() == 2) s->RemoveSink(&c);
  };
  source.Fire(PingEvent());
  EXPECT_EQ(depthSeenInside, 2);
  // Outer: a, [nested: a, b], b; c was removed before the outer walk reached it.
  EXPECT_EQ(Events(), (std::vector<std::string>{"a", "a", "b", "b"}));
  EXPECT_EQ(source.Sinks(), (std::vector<EventSink*>{&a, &b}));
  EXPECT_EQ(source.RemovedCount(), 0);
  EXPECT_EQ(source.FiringDepth(), 0);
}

TEST_F(EventBusTest, ThrowingSinkIsSwallowedAndTheNextStillHears) {
  EventSource source;
  LogSink a("a", &log), b("b", &log);
  source.AddSink(&a);
  source.AddSink(&b);
  // An int isn't a std::exception, so the source needs a catch-all to swallow it. The depth of 0
  // checked below shows that the count is restored after a throw as well.
  a.action = [](EventSource*) { throw 42; };
  EXPECT_NO_THROW(source.Fire(PingEvent()));
  EXPECT_EQ(Events(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(source.FiringDepth(), 0);
}

TEST_F(EventBusTest, RemoveSinkOfAbsentOrNullChangesNothing) {
  EventSource source;
  LogSink a("a", &log), stranger("s", &log);
  source.AddSink(&a);
  // Discards the "+a" entry, so an empty log afterwards proves that the failed removals notified
  // nobody.
  log.clear();
  EXPECT_FALSE(source.RemoveSink(&stranger));
  EXPECT_FALSE(source.RemoveSink(nullptr));
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(a.RemoveSource(nullptr));
}

TEST_F(EventBusTest, DoubleSubscriptionHearsTwiceAndOneRemovalLeavesOne) {
  EventSource source;
  LogSink a("a", &log);
  source.AddSink(&a);
  source.AddSink(&a);
  EXPECT_EQ(a.Sources().size(), 2u);
  source.Fire(PingEvent());
  EXPECT_EQ(Events().size(), 2u);
  // One call takes away one of the two entries, and the sink's list of sources shrinks from 2 to 1
  // with it.
  EXPECT_TRUE(source.RemoveSink(&a));
  log.clear();
  source.Fire(PingEvent());
  EXPECT_EQ(Events().size(), 1u);
  EXPECT_EQ(a.Sources().size(), 1u);
}

TEST_F(EventBusTest, EventAnswerReachesTheFirer) {
  struct VetoEvent : Event {
    // Sinks receive a const Event&, so a field that carries an answer back has to be mutable.
    mutable bool veto = false;
  };
  struct Vetoer : EventSink {
    void OnEvent(EventSource*, const Event& e) override {
      if (auto* v = dynamic_cast<const VetoEvent*>(&e)) v->veto = true;
    }
  } vetoer;
  EventSource source;
  source.AddSink(&vetoer);
  // A named event, unlike the temporaries used elsewhere, is still there to be read after Fire
  // returns.
  VetoEvent ev;
  source.Fire(ev);
  EXPECT_TRUE(ev.veto);
}

TEST_F(EventBusTest, DestroyingEitherSideDetachesTheOther) {
  LogSink a("a", &log), b("b", &log);
  {
    // The inner block makes the source die before its sinks, which are told in the order they
    // subscribed.
    EventSource source;
    source.AddSink(&a);
    source.AddSink(&b);
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"-a", "-b"}));
  EXPECT_TRUE(a.Sources().empty());
  EXPECT_TRUE(b.Sources().empty());

  EventSource source;
  {
    // Now the sink dies first. No fire is running, so its entry is gone at once, with no null left
    // behind.
    LogSink gone("gone", &log);
    source.AddSink(&gone);
    source.AddSink(&a);
  }
  EXPECT_EQ(source.Sinks(), (std::vector<EventSink*>{&a}));
  log.clear();
  source.Fire(PingEvent());
  EXPECT_EQ(Events(), (std::vector<std::string>{"a"}));
}

TEST_F(EventBusTest, SinkDestroyedDuringFireLeavesANullUntilTheEnd) {
  EventSource source;
  LogSink a("a", &log);
  // Allocated on the heap so that a's action can destroy it while the source is still walking its
  // list.
  auto* doomed = new LogSink("doomed", &log);
  LogSink c("c", &log);
  source.AddSink(&a);
  source.AddSink(doomed);
  source.AddSink(&c);
  a.action = [&](EventSource*) {
    delete doomed;
    // Deleting a null pointer does nothing, so the action would be harmless if it ran again.
    doomed = nullptr;
  };
  source.Fire(PingEvent());
  EXPECT_EQ(Events(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(source.Sinks(), (std::vector<EventSink*>{&a, &c}));
}

}  // namespace
