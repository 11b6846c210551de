// OLE data transfer as the class library offers it: a data source that holds data by
// clipboard format and goes onto the clipboard, a data object that reads the clipboard or a
// drop, and a drop target that hands a window's drags and drops to its callbacks. Data is kept
// as the bytes of the global memory block a program would have given.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "afx/wnd.h"

class QMimeData;
class QObject;

typedef WORD CLIPFORMAT;
#ifndef CF_TEXT
#define CF_TEXT 1
#define CF_UNICODETEXT 13
#endif

typedef DWORD DROPEFFECT;
#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4
#define DROPEFFECT_SCROLL 0x80000000u

class COleDataSource {
 public:
  virtual ~COleDataSource() = default;
  // Takes a copy of the block's bytes for the format.
  void CacheData(CLIPFORMAT format, const void* bytes, size_t size);
  void Empty() { m_data.clear(); }
  bool HasFormat(CLIPFORMAT format) const { return m_data.count(format) != 0; }
  const std::vector<BYTE>* Data(CLIPFORMAT format) const;
  // Puts the data on the clipboard; the clipboard owns this object from then on.
  void SetClipboard();
  // Whether the clipboard still holds data of this process that a flush would keep.
  static bool IsOwnDataOnClipboard();
  // Leaves the data on the clipboard as plain data, independent of any object.
  static void FlushClipboard();
  // The data as Qt carries it between windows (text formats as text).
  QMimeData* ToMimeData() const;

 private:
  std::map<CLIPFORMAT, std::vector<BYTE>> m_data;
};

class COleDataObject {
 public:
  COleDataObject() = default;
  // Reads the clipboard as it is at this moment.
  BOOL AttachClipboard();
  // Reads Qt's data of a drag or a paste.
  void Attach(const QMimeData* data);
  void Attach(const COleDataSource& source);
  void Release() { m_data.clear(); }
  // CF_TEXT and CF_UNICODETEXT are offered for any text.
  BOOL IsDataAvailable(CLIPFORMAT format) const;
  // A copy of the bytes; false when the format is not offered.
  bool GetData(CLIPFORMAT format, std::vector<BYTE>& bytes) const;

 private:
  std::map<CLIPFORMAT, std::vector<BYTE>> m_data;
};

// Whether the clipboard offers the format (text formats for any text).
BOOL IsClipboardFormatAvailable(UINT format);

// MK_ flags of the drag's buttons and modifiers.
class COleDropTarget {
 public:
  COleDropTarget();
  virtual ~COleDropTarget();
  COleDropTarget(const COleDropTarget&) = delete;
  COleDropTarget& operator=(const COleDropTarget&) = delete;

  // Lets the window accept drops; false when it has none or is registered already.
  virtual BOOL Register(CWnd* wnd);
  virtual void Revoke();
  CWnd* GetWindow() const { return m_wnd; }

  virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
  virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
  virtual void OnDragLeave(CWnd* wnd);
  virtual BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point);
  virtual DROPEFFECT OnDragScroll(CWnd* wnd, DWORD keyState, CPoint point);

 private:
  class Filter;
  CWnd* m_wnd = nullptr;
  QObject* m_filter = nullptr;
};
