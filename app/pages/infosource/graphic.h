// A logo or artwork of a job as the engine presents it to pages.
#pragma once

#include <array>
#include <cstdint>

#include "com/comdef.h"
#include "imaging/yvoimage.h"
#include "win32/types.h"

class CGraphic {
 public:
  enum Kind : int32_t { kEmpty = 0, kRaster = 1, kVector = 2 };

  // A mask with the value given along with it.
  struct Mask {
    LONG value;
    IUnknown* object;
  };
  // Tells a vector object from a raster one among the constructors.
  struct Vector {
    IUnknown* object;
  };

  CGraphic();
  CGraphic(IUnknown* raster, const RECT& frame);
  CGraphic(IUnknown* raster, IUnknown* mask, const RECT& frame);
  CGraphic(IUnknown* raster, const Mask& mask, const RECT& frame);
  CGraphic(const Vector& vector, const RECT& frame);
  // The same with the content digest already known (all zero: not known).
  CGraphic(IUnknown* raster, const Mask& mask, const RECT& frame, const std::array<uint8_t, 16>& digest);
  CGraphic(const Vector& vector, const RECT& frame, const std::array<uint8_t, 16>& digest);
  CGraphic(const CGraphic& other);
  CGraphic& operator=(const CGraphic& other);
  ~CGraphic();

  void Release();

  int32_t GetKind() const { return m_kind; }
  yvoImage::IImage* GetHolder() const { return m_holder; }
  IUnknown* GetRaster() const { return m_raster; }
  IUnknown* GetVector() const { return m_vector; }
  LONG GetMaskValue() const { return m_maskValue; }
  IUnknown* GetMask() const { return m_mask; }
  const RECT& GetFrame() const { return m_frame; }

  // The engine holder of a raster (AttachHolder) or vector object (AttachHolder2), created by
  // class and put into the running state; a class without the holder interface raises E_POINTER,
  // other failures their own code. A holder that is no engine image leaves the graphic without one.
  void AttachHolder(IUnknown* raster);
  void AttachHolder2(IUnknown* vector);

  // What identifies the graphic's content, computed on the first request from what its holder
  // holds and kept; all zero when the holder holds nothing that can be saved. A graphic without a
  // holder raises E_POINTER.
  const std::array<uint8_t, 16>& GetDigest();

 private:
  using IImagePtr = _com_ptr_t<_com_IIID<yvoImage::IImage, &yvoImage::IID_IImage>>;

  int32_t m_kind = kEmpty;
  IImagePtr m_holder;
  IUnknownPtr m_raster;
  IUnknownPtr m_vector;
  LONG m_maskValue = -1;
  IUnknownPtr m_mask;
  RECT m_frame{};
  std::array<uint8_t, 16> m_digest{};
};
