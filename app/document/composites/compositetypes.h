// What the composites topic passes across the back-end interface besides the records: the
// description pair, the layout tweaks of a version and the events of the topic.
#pragma once

#include <array>
#include <map>
#include <utility>

#include "core/eventbus.h"
#include "document/compositeholder.h"
#include "document/compositerecords.h"
#include "imaging/yvoframe.h"
#include "win32/cstring.h"

// {description, sub-type}.
using CCompositeDescription = std::pair<CString, CString>;
// What a composite covers: folders, subjects, copies overrides, labels and copy settings.
using CompositeItemLists = CItemsSet;

using CTweakFrame = yvoImage::TYvoFrame<>;
// A layout's moved items: item name to frame, ordered as text.
using CTweakMap = std::map<CString, CTweakFrame>;
// Index 0 the Static layout, index 1 the Rotated layout.
using CTweakMaps = std::array<CTweakMap, 2>;

// ----- events --------------------------------------------------------------------------------

class CompositeEvent : public Event {
 public:
  explicit CompositeEvent(const CString& composite) : compositeId(composite) {}
  CString compositeId;
};

class AddCompositeEvent : public CompositeEvent {
 public:
  using CompositeEvent::CompositeEvent;
};

class RemoveCompositeEvent : public CompositeEvent {
 public:
  using CompositeEvent::CompositeEvent;
};

class CompositeChangedEvent : public CompositeEvent {
 public:
  using CompositeEvent::CompositeEvent;
};

class CompositeNameChangedEvent : public CompositeEvent {
 public:
  using CompositeEvent::CompositeEvent;
};

class CompositeItemsChangedEvent : public CompositeEvent {
 public:
  CompositeItemsChangedEvent(const CString& composite, const CompositeItemLists& newItems)
      : CompositeEvent(composite), items(newItems) {}
  CompositeItemLists items;
};

class CompositeVersionsChangedEvent : public CompositeEvent {
 public:
  CompositeVersionsChangedEvent(const CString& composite, const CCompositeVersions& newVersions)
      : CompositeEvent(composite), versions(newVersions) {}
  CCompositeVersions versions;
};
