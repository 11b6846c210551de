// The images of a job file: records by kind in number order, shared copy-on-write between copies.
#pragma once

#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "core/colorcorrect.h"
#include "document/chromakey.h"
#include "document/cropscale.h"
#include "document/details.h"
#include "document/recordlist.h"

struct CImageMark {
  double Value = -1.0;
  bool Present = false;
  friend bool operator==(const CImageMark&, const CImageMark&) = default;
};

// Per-view crop and scale, shared between copies of a record until one changes it.
class CViewCropScales {
 public:
  using Map = std::map<CObjectID, CCropScale>;
  CViewCropScales() : m_data(std::make_shared<Map>()) {}
  const Map& Get() const { return *m_data; }
  void Set(const CString& view, const CCropScale& cs);
  void Remove(const CString& view);
  bool IsEmpty() const { return m_data->empty(); }

 private:
  void Detach();
  std::shared_ptr<Map> m_data;
};

// The image's own output settings, kept by the rendering side and carried as given.
struct CImageStoredBlock {
  DWORD Value = 0;
  BYTE Byte1 = 0;
  BYTE Byte2 = 0;
  std::vector<BYTE> Lut;
  std::vector<BYTE> Sharpening;
};

struct CImageRecord {
  static constexpr int32_t IsOff = 0x0002;
  static constexpr int32_t IsTagged = 0x0004;
  static constexpr int32_t IsDuplicate = 0x0008;
  static constexpr int32_t PreferenceMask = 0x0030;
  static constexpr int32_t IsInLab = 0x0100;
  static constexpr int32_t MaskOn = 0x0200;
  static constexpr int32_t BackgroundOn = 0x0400;
  static constexpr int32_t HasStoredBlock = 0x2000;
  static constexpr int32_t IndexByFileName = 0x8000;

  CObjectID ID;
  CStringA GID;  // derived from ID on insertion when empty; never stored
  int32_t Type = 0;
  int32_t Number = -1;
  CString Key;
  CString Path;
  CString MaskFile;
  int16_t Auto = 0;
  int16_t Black = 0;
  int16_t White = 255;
  double MaskCropX = 0.0;
  double MaskCropY = 0.0;
  double MaskScale = 1.0;
  double MaskRotate = 0.0;
  double MaskBlur = 0.0;
  CCropScale CropScale;
  CViewCropScales ViewCropScale;
  CImageMark Head;
  CImageMark Feet;
  CImageMark Navel;
  CColorCorrect ColorCorrect;
  CChromaKey ChromaKey;
  int32_t Rotate = 0;
  int32_t Flags = 0;
  CString GroupText;  // stored for group images only
  CDetailValues Values;
  CDetails OwnDetails;
  CImageStoredBlock StoredBlock;  // present when HasStoredBlock is set

  int32_t GetPreference() const { return (Flags & PreferenceMask) >> 4; }
  CString GetNameKey() const;
  CString GetTitleKey() const;
};

// What the images topic copies into each image it adds and each image whose file it replaces.
struct CDefaultImageSettings {
  CCropScale CropScale;
  CColorCorrect ColorCorrect;
  CChromaKey ChromaKey;
};
const CDefaultImageSettings& GetDefaultImageSettings();

class CImagesList {
 public:
  CImagesList();
  // Shares the other's data; the copy starts unmodified.
  CImagesList(const CImagesList& other);
  CImagesList& operator=(const CImagesList& other);

  void Insert(CImageRecord& record, int32_t kind);
  const CImageRecord& GetAt(int index, int32_t kind) const;
  int GetCount(int32_t kind) const;
  bool Exists(const CString& id) const;
  bool ExistsNumber(int32_t number, int32_t kind) const;
  bool ExistsKey(const CString& key) const;
  bool ExistsGID(const CStringA& gid) const;
  const CImageRecord& Get(const CString& id) const;
  const CImageRecord& GetByNumber(int32_t number, int32_t kind) const;
  const CImageRecord& GetByKey(const CString& key) const;
  CString FindByGID(const CStringA& gid) const;
  // By name key, case ignored; when none matches, by title key.
  std::vector<CString> FindByName(const CString& text, int32_t kind) const;
  void RemoveAt(int index, int32_t kind);
  // Removes the record named, also when another record of its kind has the same number.
  void Remove(const CString& id);
  void Replace(int index, CImageRecord& record, int32_t kind);
  // Drops this list's data; copies keep theirs.
  void Clear();

  bool SharesDataWith(const CImagesList& other) const { return m_data && m_data == other.m_data; }

  BYTE m_modified = 0;
  std::thread::id m_thread;

  struct DATA;

 private:
  const DATA& Data() const;
  DATA& Mutable();
  std::shared_ptr<DATA> m_data;
};

struct CImagesList::DATA {
  using Array = std::vector<std::unique_ptr<CImageRecord>>;
  using NameIndex = std::multimap<CString, CObjectID, NoCaseLess>;

  std::map<int32_t, Array> records;
  std::map<int32_t, std::map<int32_t, CImageRecord*>> byNumber;
  std::map<CObjectID, std::pair<int32_t, CImageRecord*>> byId;
  std::map<int32_t, NameIndex> byName;
  std::map<int32_t, NameIndex> byTitle;
  std::map<CString, CImageRecord*> byKey;
  std::map<CStringA, CImageRecord*> byGID;

  std::shared_ptr<DATA> Clone() const;
};

Archive& ReadImagesList(Archive& ar, CImagesList& list, bool group, int32_t kind);
Archive& WriteImagesList(Archive& ar, const CImagesList& list, bool group, int32_t kind);
Archive& ReadImageRecord(Archive& ar, CImageRecord& record, bool group);
Archive& WriteImageRecord(Archive& ar, const CImageRecord& record, bool group);
// The lowest record version that holds the record's fields.
WORD ImageRecordSchema(const CImageRecord& record);
