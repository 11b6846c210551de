// A queue source and pack pages for the statistics, held in memory.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/convertframeunits.h"
#include "queues/queuestatistics.h"

// Gives the statistics code queues, entries and pack pages from memory. AddPage fills the maps
// that the source answers from, and FakePackPages makes a page for each key it knows. Those pages
// count their reads of grouping values into one shared counter, so a test can tell how often the
// values were fetched.
class FakeQueueSource : public CQueueStatisticsSource {
 public:
  std::vector<CObjectID> GetQueueNames() override { return queueNames; }
  std::vector<CObjectID> GetQueuePagesOfObject(const CString& queue) override {
    const auto at = queues.find(queue);
    return at == queues.end() ? std::vector<CObjectID>() : at->second;
  }
  // An unknown page key throws std::out_of_range here and in the two calls below, whereas an
  // unknown queue simply has no pages.
  CQueueEntry GetQueueEntry(const CString& page) override { return entries.at(page); }
  bool IsQueuePageHeld(const CString& page) override { return entries.at(page).IsHeld(); }
  bool IsQueuePagePrinted(const CString& page) override { return entries.at(page).IsPrinted(); }

  // Adding a key again replaces its entry but lists the key once more.
  void AddPage(const CString& queue, const CString& key, int32_t copies, int32_t flags = 0) {
    CQueueEntry entry;
    entry.PageKey = key;
    entry.QueueKey = queue;
    entry.Copies = copies;
    entry.Flags = flags;
    entries[key] = entry;
    queues[queue].push_back(key);
  }

  std::vector<CObjectID> queueNames;
  std::map<CString, std::vector<CObjectID>> queues;
  std::map<CString, CQueueEntry> entries;
};

struct FakePackDescription {
  CString key;
  CString description, priceCode, sizeCode;
  bool valid = true;
  bool hasImage = true;
  int unit = FRAME_UNIT_MM;
  double width = 102, height = 152;
  CCutMarks marks;
};

class FakePackPage : public CQueueStatisticsPage {
 public:
  // The description is copied but the counter is borrowed, so its owner must outlive the page.
  FakePackPage(const FakePackDescription& d, int* groupReads) : m_d(d), m_groupReads(groupReads) {}
  bool IsValid() override { return m_d.valid; }
  int CanPrint() override { return 1; }
  CString GetKey() override { return m_d.key; }
  CString GetDesignName() override { return Count(m_d.description); }
  CString GetPackFifthText() override { return Count(m_d.priceCode); }
  CString GetPackSixthText() override { return Count(m_d.sizeCode); }
  // The size is filled in even when the result says there is no image.
  bool GetImageSize(int& unit, double& width, double& height) override {
    ++*m_groupReads;
    unit = m_d.unit;
    width = m_d.width;
    height = m_d.height;
    return m_d.hasImage;
  }
  CCutMarks GetDesignOptions() override { return m_d.marks; }

 private:
  CString Count(const CString& text) {
    ++*m_groupReads;
    return text;
  }
  FakePackDescription m_d;
  int* m_groupReads;
};

// Page keys to the pack they show.
struct FakePackPages {
  // The returned function holds this object's address, so the object must neither move nor end
  // while the function or its pages are in use. An unknown key gives null.
  CQueuePageMaker Maker() {
    return [this](const CString& key) -> std::unique_ptr<CQueueStatisticsPage> {
      const auto at = packs.find(key);
      if (at == packs.end()) return nullptr;
      return std::make_unique<FakePackPage>(at->second, &groupReads);
    };
  }
  std::map<CString, FakePackDescription> packs;
  int groupReads = 0;
};
