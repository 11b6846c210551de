// The job's pack layouts and pack plates as the design registry finds them, and the pack sets
// that group layouts; lists are shared between copies until one of them changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "com/comptr.h"
#include "designs/designs.h"
#include "imaging/yvoimage.h"
#include "win32/cstring.h"

class Archive;

// A reference by name (index -1), or by position when the name is empty.
struct PackRef {
  int32_t index = -1;
  CString name;
};

// Pack pages tell position references from name references by this.
bool PackRefHasNoName(const PackRef& ref);

class CPacks : public DesignPackDefinitions {
 public:
  struct Pack {
    CString designReference;
    CString name;
    CString description;
    CString key;
    CString priceCode;
    CString sizeCode;
    CString defaultItem;
  };
  struct NamedEntry {
    CString designReference;
    CString name;
    CString description;
    CString key;
    CString priceCode;
    CString sizeCode;
  };

  class CSet {
   public:
    struct Include {
      CString layout;
      CString description;
      CString keyCode;
    };
    struct DATA {
      std::vector<Include> includes;
    };

    void AddInclude(const CString& layout, const CString& description, const CString& keyCode);
    const std::vector<Include>& GetIncludes() const;
    // Id, description and includes; the flag stays.
    void Reset();

    bool flag = false;
    CString id;
    CString description;
    std::shared_ptr<DATA> includes;
  };

  struct DATA {
    std::vector<Pack> packs;
    std::vector<NamedEntry> namedEntries;
    std::vector<CSet> sets;
  };

  explicit CPacks(CDesigns* owner = nullptr);
  CPacks(const CPacks& other) = default;
  CPacks& operator=(const CPacks& other) = default;
  ~CPacks() override = default;

  int IndexOfPack(const PackRef& ref) const;
  bool HasPack(const PackRef& ref) const { return IndexOfPack(ref) != -1; }
  // Valid until the lists next change: callers copy the record at once.
  const Pack& GetPack(const PackRef& ref) const;
  int IndexOfNamedEntry(const PackRef& ref) const;
  // The empty reference stands for "no plate", which every layout accepts.
  bool HasNamedEntry(const PackRef& ref) const;
  const NamedEntry& GetNamedEntry(const PackRef& ref) const;

  void SetPack(const Pack& pack);
  void SetNamedEntry(const NamedEntry& entry);
  void RemoveDesign(const CString& designReference);
  void ClearPacks();
  void ClearNamedEntries();
  void ClearSets();
  void AddSet(const CSet& set);

  // Takes the registry's pack layouts and plates as they are now and receives its later scans.
  void AttachTo(CDesigns& owner);

  const std::vector<Pack>& GetPacks() const { return Data().packs; }
  const std::vector<NamedEntry>& GetNamedEntries() const { return Data().namedEntries; }
  const std::vector<CSet>& GetSets() const { return Data().sets; }
  CDesigns* GetDesigns() const { return designs; }

  // Pack layout images, parsed for pack pages; null when no layout of that name exists.
  CComPtr<yvoImage::IImage> GetLayoutImage(const CString& name, bool horizontal, bool privateCopy);
  CComPtr<yvoImage::IImage> GetPreviewLayoutImage(const CString& name, bool horizontal, bool privateCopy);
  CComPtr<yvoImage::IImage> GetCustomerLayoutImage(const CString& name, bool horizontal, bool privateCopy);
  // Inches; the outputs stay as they were when no layout of that name exists.
  void GetLayoutSize(const CString& name, float& x, float& y, float& width, float& height);
  void GetPreviewLayoutSize(const CString& name, bool horizontal, float& x, float& y, float& width,
                            float& height);
  void GetCustomerLayoutSize(const CString& name, bool horizontal, float& x, float& y, float& width,
                             float& height);
  static void GetImageSize(yvoImage::IImage* image, float& x, float& y, float& width, float& height);
  uint64_t GetLayoutImageSetFlag(const CString& name, int32_t kind);
  bool HasLayoutImageSet(const CString& name, int32_t kind);

  // Pack plate images with every frame given the plate's "image" layout.
  CComPtr<yvoImage::IImage> GetPlateImage(const CString& name, bool horizontal, bool privateCopy);
  uint64_t GetPlateImageSetFlag(const CString& name);

  // What the design registry reports as it scans.
  void ClearLayoutDefinitions() override { ClearPacks(); }
  void ClearPlateDefinitions() override { ClearNamedEntries(); }
  void AddLayoutDefinition(const CString& path, const CString& title, const CString& name, const CString& key,
                           const CString& priceCode, const CString& sizeCode,
                           const CString& defaultItem) override;
  void AddPlateDefinition(const CString& path, const CString& title, const CString& name, const CString& key,
                          const CString& priceCode, const CString& sizeCode) override;
  void RemoveDefinitionsOfFile(const CString& path) override { RemoveDesign(path); }

  bool m_flag = false;
  CDesigns* designs;
  std::shared_ptr<DATA> data;

 private:
  const DATA& Data() const;
  DATA& OwnData();
};

// A job's packs over its design collection: made anew (sets to load again) whenever the
// collection is a new one, the sets loaded once through `loadSets`.
CPacks& JobPacks(CDesigns& owner, std::shared_ptr<CPacks>& packs, bool& setsLoaded,
                 const std::function<void(CPacks&)>& loadSets);

// Replaces the pack sets from their stored form; packs and plates stay.
Archive& ReadPacks(Archive& ar, CPacks& packs);
Archive& ReadPackSet(Archive& ar, CPacks::CSet& set);

// Applies the layout's "default" and "bitmap" layouts to its frames by their "fill" value.
yvoImage::IImage* ParsePackLayout(yvoImage::IImage* image);
// Gives every layout frame of a plate the plate's "image" layout.
yvoImage::IImage* ParsePackPlate(yvoImage::IImage* image);
