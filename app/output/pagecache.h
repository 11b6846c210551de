// Rendered pages kept as temporary files across print requests, so that a page rendered once
// is copied afterwards: a least-recently-used set keyed by the page's 16-byte key. The files are
// whole-file temporaries (output/wholefile.h) that the cache marks for as long as it holds them,
// so a print's sweep removes those of a killed program and never those of one still running.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "win32/cstring.h"
#include "win32/types.h"

class CLutRecord;
class CWholeFile;
struct SharpenValues;

// "%.8lX-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", no braces.
CString GuidToText(const GUID& key);
// Unsigned, field by field, then the eight bytes in order.
bool GuidLess(const GUID& a, const GUID& b);
// All sixteen bytes zero: the page has no key and is never cached.
bool IsNullPageKey(const GUID& key);

// The key prefix of files written by the bitmap sink: every setting that changes the written
// bytes is in it, so a file cached under other settings is never served.
CString BitmapPageCachePrefix(int dpi, int format, int quality, bool mirror, int quarterTurns,
                              const CLutRecord& lut, const SharpenValues& sharpen,
                              const CString& colorProfile);
// The key prefix of page files of an output driver: its three paper values.
CString DriverPageCachePrefix(uint16_t first, uint16_t second, uint16_t third);

class CPageCache {
 public:
  // Made on first use with the limit of the setting "Print/PageCacheSize" (default 100); destroyed
  // with its files at the latest when the program exits.
  static CPageCache& Instance();
  // Deletes every cached file and the cache; the next Instance makes a new one.
  static void Destroy();

  bool Contains(const GUID& key) const;
  // The cached file's path, which becomes the most recent; empty when not cached.
  CString Lookup(const GUID& key);
  // A new empty temporary file owned by the cache under the key; empty when the cache is off
  // or no file could be made (then nothing is cached). It is filled in place (not replaced),
  // so that it stays marked as the cache's.
  CString NewFile(const GUID& key);
  // Keeps a copy of the file under the key; false, with nothing cached, when the cache is off or
  // the copy failed.
  bool Store(const GUID& key, const CString& from);
  // Removes the cache files that no running program holds: those of a killed one.
  static void RemoveStale();
  // Removes the entry and deletes its file; false when there was none.
  bool Remove(const GUID& key);

  int GetLimit() const { return m_limit; }
  int GetTotal() const { return m_total; }

  // Put before the key text of every entry; set by each file-writing sink as its job begins.
  CString m_prefix;

 private:
  struct Entry {
    CString keyText;
    std::unique_ptr<CWholeFile> file;  // removed with the entry
    int cost = 1;
  };
  using EntryList = std::list<Entry>;

  CPageCache() = default;
  ~CPageCache();
  CPageCache(const CPageCache&) = delete;
  CPageCache& operator=(const CPageCache&) = delete;

  CString KeyText(const GUID& key) const;
  void Insert(const CString& keyText, std::unique_ptr<CWholeFile> file, int cost);
  void TrimTo(int total);
  void Erase(EntryList::iterator entry);

  EntryList m_recent;  // most recent first
  std::unordered_map<CString, EntryList::iterator> m_index;
  int m_limit = 100;
  int m_total = 0;
};
