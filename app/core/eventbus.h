// Synchronous publish/subscribe between the program's objects.
#pragma once

#include <vector>

class EventSource;

// Base of every event; events are built on the firer's stack and told apart by their dynamic type.
class Event {
 public:
  virtual ~Event() = default;
};

// Fired on the program-wide source when the program is asked to end; a sink sets the flag to
// veto.
class ExitingEvent : public Event {
 public:
  mutable bool m_veto = false;
};

class EventSink {
 public:
  EventSink() = default;
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;
  virtual ~EventSink();

  virtual void OnConnect(EventSource* source);
  virtual void OnDisconnect(EventSource* source);
  virtual void OnEvent(EventSource* source, const Event& event);

  // The sink-side half of EventSource::RemoveSink; leaves the source's list alone.
  bool RemoveSource(EventSource* source);

  const std::vector<EventSource*>& Sources() const { return sources_; }

 private:
  friend class EventSource;
  std::vector<EventSource*> sources_;
};

class EventSource {
 public:
  EventSource() = default;
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;
  // Must not run from inside one of this source's own fires.
  virtual ~EventSource();

  void AddSink(EventSink* sink);
  bool RemoveSink(EventSink* sink);
  void Fire(const Event& event);

  // Entries may be null while a fire is running.
  const std::vector<EventSink*>& Sinks() const { return sinks_; }
  int FiringDepth() const { return depth_; }
  int RemovedCount() const { return removed_; }

 private:
  friend class EventSink;
  void DetachEntry(EventSink* sink);
  void Compact();

  std::vector<EventSink*> sinks_;
  int depth_ = 0;
  int removed_ = 0;
};
