// Vector pictures: the metafile reader that takes a WMF or EMF file, and the holder that places
// it on a design.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <vector>

#include "imaging/designitems.h"

namespace yvoImage {

// The metafile reader (CLSID_VectorGraphic). It also loads through IPersistStream from a
// stream holding a metafile's bytes, or the reader's own saved form.
struct IVectorGraphic : public IUnknown {
  // S_OK; E_FAIL when the file is no metafile the reader understands.
  STDMETHOD(LoadFile)(BSTR path) PURE;  // 3

 protected:
  ~IVectorGraphic() = default;
};
VELMORA_INTERFACE_IID(IVectorGraphic, "A572BAD7-E936-11D0-B5D8-A0332E90214F");

class CVectorGraphic : public velmora::com::CComObjectRootEx,
                       public IVectorGraphic,
                       public IPersistStream,
                       public IPersistImage {
 public:
  BEGIN_COM_MAP(CVectorGraphic)
  COM_INTERFACE_ENTRY2(IUnknown, IVectorGraphic)
  COM_INTERFACE_ENTRY(IVectorGraphic)
  COM_INTERFACE_ENTRY(IPersistStream)
  COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
  COM_INTERFACE_ENTRY(IPersistImage)
  END_COM_MAP()

  STDMETHODIMP LoadFile(BSTR path) override;
  // IPersistStream: the reader's saved form is a tag, the byte count and the metafile's bytes.
  // Save also serves IPersistImage, whose flags take the place of clearDirty.
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(IStream* stream) override;
  STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

  static CVectorGraphic* FromInterface(IUnknown* unknown);
  // The picture as SVG, and its size in points; empty before a metafile was loaded.
  const QByteArray& Svg() const { return m_svg; }
  QSizeF Size() const { return m_size; }

 private:
  HRESULT LoadBytes(std::vector<BYTE> bytes);

  std::vector<BYTE> m_bytes;
  QByteArray m_svg;
  QSizeF m_size;
};

// Holds a vector picture for a design (CLSID_ImageHolder2); IPictureHolder2 sets and reads it.
class CVectorHolder : public CDesignItem, public IPictureHolder2 {
 public:
  BEGIN_COM_MAP(CVectorHolder)
  YVO_DESIGN_IMAGE_ENTRIES
  COM_INTERFACE_ENTRY(IPictureHolder2)
  END_COM_MAP()

  STDMETHODIMP GetSource(IUnknown** source) override;
  STDMETHODIMP SetSource(IUnknown* source) override;

 protected:
  const CLSID& ClassId() const override { return CLSID_ImageHolder2; }
  HRESULT SaveOwn(IStream* stream) const override;
  HRESULT LoadOwn(IStream* stream) override;
  HRESULT CopyOwn(const CDesignItem& from) override;
  bool TakesFillMode() const override { return true; }

 private:
  CComPtr<IUnknown> m_source;
};

// The picture drawn into an area of that many pixels by the fill mode; transparent around it.
QImage VectorPixels(const CVectorGraphic& graphic, int width, int height, LONG fillMode);

}  // namespace yvoImage
