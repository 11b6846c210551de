// Records the queue events a document raises, as short lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/eventbus.h"
#include "document/queues/queueevents.h"
#include "win32/cstring.h"

// Turns the queue events it receives into short text lines, in the order they arrive, so a test
// can compare a whole sequence at once. OnEvent appends to the list and Take empties it; an event
// of a type not named in OnEvent leaves no line.
class QueueEventLog : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    const auto text = [](const CString& s) { return CStringToUtf8(s); };
    // The first cast that succeeds decides the line, so an event type derived from another here
    // must be tested before its base. Ids are joined as in "add Q1/P1", and a key event with
    // character 65, shift and count 1 gives "key 65 shift 1".
    if (auto* e = dynamic_cast<const QueueAddEvent*>(&event))
      lines.push_back("add " + text(e->QueueID) + "/" + text(e->PageID));
    else if (auto* e = dynamic_cast<const QueueChangeEvent*>(&event))
      lines.push_back("change " + text(e->QueueID) + "/" + text(e->PageID));
    else if (auto* e = dynamic_cast<const QueueRemoveEvent*>(&event))
      lines.push_back("remove " + text(e->QueueID) + "/" + text(e->PageID));
    else if (auto* e = dynamic_cast<const QueueStatusEvent*>(&event))
      lines.push_back("status " + text(e->QueueID) + "/" + text(e->PageID));
    else if (auto* e = dynamic_cast<const QueuesAddedEvent*>(&event))
      lines.push_back("queues-added " + text(e->QueueID));
    else if (auto* e = dynamic_cast<const QueuesSelectedEvent*>(&event))
      lines.push_back("queues-selected " + text(e->QueueID));
    else if (dynamic_cast<const NewQueuesEvent*>(&event))
      lines.push_back("new-queues");
    else if (dynamic_cast<const QueueSortChangeEvent*>(&event))
      lines.push_back("sort");
    else if (auto* e = dynamic_cast<const PackSetSelectedEvent*>(&event))
      lines.push_back("pack-set " + text(e->PackSet));
    else if (auto* e = dynamic_cast<const QueueKeyEvent*>(&event))
      lines.push_back("key " + std::to_string(e->Character) + (e->Shift ? " shift " : " ") +
                      std::to_string(e->Count));
    else if (auto* e = dynamic_cast<const OrderDeliveryCodeEvent*>(&event))
      lines.push_back("delivery-code " + text(e->Code));
    else if (auto* e = dynamic_cast<const ProductPrinterEvent*>(&event))
      lines.push_back("printer " + text(e->ID) + " " + text(e->Name));
    else if (auto* e = dynamic_cast<const ProductPrinterFamilyEvent*>(&event))
      lines.push_back("printer-family " + text(e->ID) + " " + text(e->Name));
  }
  // Hands over the lines and leaves the list empty, so the next call returns only what was raised
  // since.
  std::vector<std::string> Take() { return std::exchange(lines, {}); }
  std::vector<std::string> lines;
};
