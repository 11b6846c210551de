// A design assembled from several pack-layout templates along a strip of paper.
#pragma once

#include <memory>
#include <vector>

#include "designs/design.h"
#include "designs/designcompoundlayoutfile.h"

class CDesignCompoundLayout : public CDesign {
 public:
  struct CompoundMember {
    std::shared_ptr<CDesign> design;
    TYvoSize size;
    double position = 0;
    bool heightAlong = false;
  };

  // Null (or E_FILE_INVALID with the throw flag) when the reference is no compound layout.
  static std::unique_ptr<CDesignCompoundLayout> Create(const DesignReference& reference, bool throwIfInvalid);

  DesignKind GetType() const override { return PackLayout; }
  int RefusesBarcodes() const override { return 0; }
  int IsTraitB() const override { return 1; }
  bool IsPlate() const override { return false; }
  bool IsPageLayout() const override { return true; }
  CComPtr<yvoImage::IImage> GetImage(bool privateCopy) override;
  CCutMarks& GetCutMarks() override;
  std::vector<CString> GetLayoutList() const override;

  const std::vector<CompoundMember>& Members() const { return m_members; }
  double Across() const { return m_across; }
  double Length() const { return m_length; }
  int32_t Units() const { return m_units; }

  DesignReference m_reference;
  bool m_isOpen = false;
  DesignCompoundLayoutFile m_file;

 private:
  void LoadMembers();

  std::vector<CompoundMember> m_members;
  CCutMarks m_cutMarks;
  int32_t m_units = yvoImage::Inch;
  double m_across = 0;
  double m_length = 0;
  bool m_loaded = false;
};

DesignHeader ReadCompoundLayoutHeader(const CString& path, bool throwIfInvalid);

// The frame f, measured on a page of size s, placed into the destination frame d.
yvoImage::TYvoFrame<> TransferFrame(const yvoImage::TYvoFrame<>& f, const TYvoSize& s,
                                    const yvoImage::TYvoFrame<>& d);
