#include "core/eventbus.h"

#include <algorithm>

EventSink::~EventSink() {
  while (!sources_.empty()) {
    EventSource* source = sources_.front();
    // Only the base handler can run here: the derived part is already gone.
    EventSink::OnDisconnect(source);
    sources_.erase(sources_.begin());
    source->DetachEntry(this);
  }
}

void EventSink::OnConnect(EventSource*) {}
void EventSink::OnDisconnect(EventSource*) {}
void EventSink::OnEvent(EventSource*, const Event&) {}

bool EventSink::RemoveSource(EventSource* source) {
  auto it = std::find(sources_.begin(), sources_.end(), source);
  if (it == sources_.end()) return false;
  OnDisconnect(source);
  // OnDisconnect may have changed the list; look again.
  it = std::find(sources_.begin(), sources_.end(), source);
  if (it != sources_.end()) sources_.erase(it);
  return true;
}

EventSource::~EventSource() {
  for (EventSink*& entry : sinks_) {
    if (!entry) continue;
    EventSink* sink = entry;
    auto it = std::find(sink->sources_.begin(), sink->sources_.end(), this);
    if (it != sink->sources_.end()) {
      sink->OnDisconnect(this);
      it = std::find(sink->sources_.begin(), sink->sources_.end(), this);
      if (it != sink->sources_.end()) sink->sources_.erase(it);
    }
    entry = nullptr;
    ++removed_;
  }
  if (depth_ == 0) {
    sinks_.clear();
    removed_ = 0;
  }
}

void EventSource::AddSink(EventSink* sink) {
  sinks_.push_back(sink);
  try {
    sink->sources_.push_back(this);
  } catch (...) {
    sinks_.pop_back();
    throw;
  }
  sink->OnConnect(this);
}

bool EventSource::RemoveSink(EventSink* sink) {
  if (!sink) return false;
  if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) return false;
  sink->RemoveSource(this);
  DetachEntry(sink);
  return true;
}

void EventSource::DetachEntry(EventSink* sink) {
  auto it = std::find(sinks_.begin(), sinks_.end(), sink);
  if (it == sinks_.end()) return;
  if (depth_ != 0) {
    *it = nullptr;
    ++removed_;
  } else {
    sinks_.erase(it);
  }
}

void EventSource::Fire(const Event& event) {
  ++depth_;
  // Index walk with the length read each step: sinks appended during the fire are reached,
  // and removed ones leave null entries that keep the other indices stable.
  for (size_t i = 0; i < sinks_.size(); ++i) {
    EventSink* sink = sinks_[i];
    if (!sink) continue;
    try {
      sink->OnEvent(this, event);
    } catch (...) {
      // A failing subscriber must not keep the others from hearing the event.
    }
  }
  --depth_;
  if (depth_ == 0 && removed_ != 0) Compact();
}

void EventSource::Compact() {
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), nullptr), sinks_.end());
  removed_ = 0;
}
