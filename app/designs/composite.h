// One set of composite (class photo) layout settings: a page's base settings or one version's.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <cstdint>
#include <utility>

#include "core/itemssort.h"
#include "win32/cstring.h"

class Archive;

struct CCompositeSettings {
  CCompositeSettings();
  friend bool operator==(const CCompositeSettings& a, const CCompositeSettings& b) {
    return a.sort == b.sort && a.UnmatchedWhat == b.UnmatchedWhat && a.UnmatchedGetCopy == b.UnmatchedGetCopy;
  }

  CItemsSort sort;
  int32_t UnmatchedWhat = 1;  // 0 to 2
  bool UnmatchedGetCopy = false;
};

Archive& ReadCompositeSettings(Archive& ar, CCompositeSettings& settings);
Archive& WriteCompositeSettings(Archive& ar, const CCompositeSettings& settings);

// Pose and view of an image.
using CCompositeImage = std::pair<CString, CString>;

struct CCompositeRowImage {
  CString pose;
  CString view;
  CString group;
};

class CComposite {
 public:
  enum Options : uint32_t {
    FORCE_NON_ROTATED = 0x01,
    KEEP_ROTATED_WITH_REST = 0x02,
    PLACE_BOTTOM_UP = 0x04,
    NO_IMAGE_BACKGROUND = 0x08,
    RELATIVE_HEIGHTS = 0x10,
    RANDOMIZE = 0x20,
  };
  // Row options: the low bits hold the row type code 1 to 5.
  enum RowOptions : uint16_t {
    ROW_TYPE_MASK = 0x0F,
    ROW_GROUP_TYPE = 0x10,
    ROW_FROM_DATABASE = 0x100,
    ROW_SAME_SIZE_TEXT = 0x1000,
  };

  CComposite() = default;
  // Every member not given takes its default.
  CComposite(const CString& code, const CString& description, const CCompositeImage& image,
             const CCompositeImage& mainImage, const CCompositeRowImage& topRowImage,
             const CCompositeRowImage& bottomRowImage, bool excludeOnline);

  CString Code;
  CString Description;
  CCompositeImage Image;
  CCompositeImage MainImage;
  bool ExcludeOnline = false;
  CCompositeSettings Settings;
  int32_t BoardPlace = 0;  // 0 to 5
  CString PageLayout;
  CString PageResize;
  CString BlockLayout;
  CString MainBlockLayout;
  CString BoardLayout;
  uint32_t Options = 0;
  double PlaceHead = 0;
  double PlaceFeet = 0;
  double RandomizeMaxX = 0;
  double RandomizeMaxY = 0;
  uint16_t RowOptions = 1;
  double OverlapX = 0;
  double OverlapY = 0;
  CCompositeRowImage TopRowImage;
  CCompositeRowImage BottomRowImage;
  int32_t RandomizeSeed = 0;

  // False while the version equals a default one; RandomizeSeed is not compared.
  bool HasSettings() const;
  // The templates, board place, options and their four doubles.
  bool DesignsEqual(const CComposite& other) const;
};

// A composite's settings are kept per version; the default version has the empty key.
using CCompositeVersion = CComposite;

// A composite page's settings and those of its versions; copies share the list and the map.
// The list gives the versions' keys in their order and the map is what a key looks up; AddVersion
// keeps the settings in the list equal to those in the map.
struct CCompositeVersions {
  CComposite base;
  QList<QPair<CString, CComposite>> versions;  // version key and settings, in stored order
  QMap<CString, CComposite> map;

  // The base for the empty key; a default version for a key that is not stored.
  CComposite GetVersion(const CString& key) const;
  // The first listed version whose code matches ignoring case; empty for an empty code.
  CString FindKeyByCode(const CString& code) const;
  // A key given twice is listed twice; both entries then address the later settings.
  void AddVersion(const CString& key, const CComposite& version);
  void ClearVersions();
};

// The designs sub-record: schema 0x0100 to 0x0300 by what it holds.
Archive& ReadCompositeDesigns(Archive& ar, CComposite& version);
Archive& WriteCompositeDesigns(Archive& ar, const CComposite& version);
// One version entry of the versioned composite form (schemas 0x700 to 0x900); reads into a
// default-constructed version.
Archive& ReadCompositeVersionEntry(Archive& ar, WORD schema, CComposite& version);
Archive& WriteCompositeVersionEntry(Archive& ar, WORD schema, const CComposite& version);
