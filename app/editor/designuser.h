// What the designer's frame, tools bar and view share: the edited design, and which version
// (printable, preview, customer) and orientation of it is edited. Every change is announced
// through the design's own event source so that all of them follow it.
#pragma once

#include <cstdint>
#include <memory>

#include "com/comptr.h"
#include "core/eventbus.h"
#include "imaging/yvoimage.h"

class CDesign;
class CDesignInstance;
class CImageCollection;

// After every change of the edited version or orientation.
struct DesignEditVersionChanged : Event {};
// Around a change made of several steps, so that the view records one undo step for all.
struct DesignMultipleBegin : Event {};
struct DesignMultipleEnd : Event {};
// The view's canvas now shows this image (null when none).
struct ImageCtlSet : Event {
  explicit ImageCtlSet(IUnknown* shown) : image(shown) {}
  IUnknown* image;
};
// The canvas's selection changed; the list is the canvas's own.
struct ImageCtlSelectionChange : Event {
  explicit ImageCtlSelectionChange(const CImageCollection* items) : selection(items) {}
  const CImageCollection* selection;
};

class CDesignProxy {
 public:
  // Takes the design; it dies with the proxy.
  explicit CDesignProxy(std::unique_ptr<CDesign> design);
  ~CDesignProxy();
  CDesignProxy(const CDesignProxy&) = delete;
  CDesignProxy& operator=(const CDesignProxy&) = delete;

  CDesign* GetDesign() const { return m_design.get(); }
  // The source the design's users join; null for a design that has none.
  EventSource* GetEventSource() const;

  // No event of its own: the callers announce.
  void SelectVersion(int32_t version);
  // After the version changed: keeps orientation 0 exactly for a set without orientation versions.
  void DeriveOrientation();

  int32_t m_version = 0;
  int32_t m_orientation = 0;

 private:
  std::unique_ptr<CDesign> m_design;
};

class CDesignUser : public EventSink {
 public:
  explicit CDesignUser(std::shared_ptr<CDesignProxy> proxy = {});
  ~CDesignUser() override;

  void SetDesign(std::shared_ptr<CDesignProxy> proxy);
  const std::shared_ptr<CDesignProxy>& GetProxy() const { return m_proxy; }

  CDesign* GetDesign() const;
  // The reading operations below expect a proxy.
  int32_t GetVersion() const { return m_proxy->m_version; }
  int32_t GetOrientation() const { return m_proxy->m_orientation; }
  // The composite edited, as a new reference; null for an orientation outside 0..2.
  CComPtr<yvoImage::IImage> GetImage() const;
  bool HasOrientationVersions() const;
  bool IsOrientationSettable() const;

  void MakePreviewVersion();
  void DropPreviewVersion();
  void MakeCustomerVersion();
  void DropCustomerVersion();
  void ShowPrintableVersion();
  void ShowVersion(int32_t version);
  void MakeOrientationVersions();
  void DropOrientationVersions();
  void KeepHorizontalVersion();
  void ShowOrientation(int32_t orientation);

 private:
  void Join();
  void Leave();
  void Announce();

  std::shared_ptr<CDesignProxy> m_proxy;
};
