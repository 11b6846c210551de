// The lists of a job file kept in the backgrounds' form, which report their failures as their own.
#pragma once

#include "core/archive.h"
#include "core/backgrounds.h"
#include "document/recordlist.h"

// The places in a list's own source that the shared code reports the list's failures from.
struct BackgroundsFormSites {
  ListSite missing;    // a key not in the list
  ListSite notValid;   // reading a position that is not valid
  ListSite listWord;   // a list word whose major version is not 1
  ListSite entryWord;  // an entry word whose major version is not 1
};

// List derives from this and gives `static const BackgroundsFormSites sites`.
template <class List>
class CBackgroundsFormList : public CBackgrounds {
 public:
  class Iterator : public CBackgrounds::Iterator {
   public:
    Iterator() = default;
    Iterator(const CBackgrounds::Iterator& at) : CBackgrounds::Iterator(at) {}
    // Throws E_HANDLE, reported from this list, for a position that is not valid.
    CBackgroundEntry Get() const {
      if (!IsValid()) throw LIST_ERROR_AT(E_HANDLE, List::sites.notValid);
      return CBackgrounds::Iterator::Get();
    }
  };

  // Throw E_INVALIDARG for a missing key, reported from this list.
  CBackgroundValue& Lookup(const CObjectID& key) {
    if (!Exists(key)) throw LIST_ERROR_AT(E_INVALIDARG, List::sites.missing);
    return CBackgrounds::Lookup(key);
  }
  void Remove(const CObjectID& key) {
    if (!Exists(key)) throw LIST_ERROR_AT(E_INVALIDARG, List::sites.missing);
    CBackgrounds::Remove(key);
  }

  Iterator GetFirst() const { return CBackgrounds::GetFirst(); }
  Iterator GetNext(const Iterator& position) const { return CBackgrounds::GetNext(position); }
  Iterator GetEnd() const { return CBackgrounds::GetEnd(); }

  // Empties the list first; every entry read sets the modified flag.
  static Archive& Read(Archive& ar, List& list) { return ReadBackgrounds(ar, list, BadSchema); }

 private:
  [[noreturn]] static void BadSchema(bool entry) {
    const ListSite& site = entry ? List::sites.entryWord : List::sites.listWord;
    throw Archive::BadSchema(site.file, site.line);
  }
};
