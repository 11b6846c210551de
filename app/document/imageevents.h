// The events that announce every change of an image through the document's event source.
#pragma once

#include <cstdint>
#include <vector>

#include "core/eventbus.h"
#include "win32/cstring.h"

// The built-in image types.
constexpr int32_t kIndividualImages = -2;
constexpr int32_t kGroupImages = -1;

class ImageEvent : public Event {
 public:
  ImageEvent() = default;
  ImageEvent(const CString& id, int32_t index) : imageId(id), index(index) {}
  CString imageId;
  int32_t index = -1;  // position within the image's type; -1 when not given
};

class ImageAddedEvent : public ImageEvent {
 public:
  using ImageEvent::ImageEvent;
  bool flag = false;
};

class ImageReplacedEvent : public ImageEvent {
 public:
  using ImageEvent::ImageEvent;
};

class ImageChangedEvent : public ImageEvent {
 public:
  ImageChangedEvent(const CString& id, int32_t index) : ImageEvent(id, index) {}
};

class ImageRemovingEvent : public ImageEvent {
 public:
  using ImageEvent::ImageEvent;
};

class ImageRemovedEvent : public ImageEvent {
 public:
  using ImageEvent::ImageEvent;
};

class ImageRetouchedEvent : public ImageEvent {
 public:
  using ImageEvent::ImageEvent;
};

class ImageStatusEvent : public ImageEvent {
 public:
  using ImageEvent::ImageEvent;
};

class ImageDeferredEvent : public ImageEvent {
 public:
  using ImageEvent::ImageEvent;
  bool deferred = false;
};

class ImageCropScaleChangeEvent : public ImageDeferredEvent {
 public:
  using ImageDeferredEvent::ImageDeferredEvent;
  CString viewId;  // empty for the image's own crop and scale
};

class ImageViewChangeEvent : public ImageDeferredEvent {
 public:
  using ImageDeferredEvent::ImageDeferredEvent;
  CString viewId;
};

class ImageColorCorrectChangeEvent : public ImageDeferredEvent {
 public:
  using ImageDeferredEvent::ImageDeferredEvent;
};

class ImageChromaKeyChangeEvent : public ImageDeferredEvent {
 public:
  using ImageDeferredEvent::ImageDeferredEvent;
};

class ImageRotationChangeEvent : public ImageDeferredEvent {
 public:
  using ImageDeferredEvent::ImageDeferredEvent;
};

class ImageMarksChangeEvent : public ImageDeferredEvent {
 public:
  using ImageDeferredEvent::ImageDeferredEvent;
};

// The job's set of views changed.
class ImageViewsChangeEvent : public Event {};

// A batch of image additions begins.
class ImageImportStartEvent : public Event {};

class ImageImportStopEvent : public Event {
 public:
  bool duplication = false;  // set where a duplication ends, whether it succeeded or not
};

// The image the user looked up; the same fields as the subject and order selections.
class ImageSelectEvent : public Event {
 public:
  mutable int32_t answer = 0;
  CString imageId;
  std::vector<CString> furtherIds;
  int32_t number = 1;
};

class MatchImageAddedEvent : public Event {
 public:
  int32_t index = 0;
};

// The image was filed in a folder, or its filing removed (empty folder).
class ImageFolderEvent : public Event {
 public:
  ImageFolderEvent(const CString& image, const CString& folder) : imageId(image), folderId(folder) {}
  CString imageId;
  CString folderId;
};

// The folder's own image was set or taken away.
class ImageForFolderEvent : public Event {
 public:
  ImageForFolderEvent(const CString& folder, const CString& image) : folderId(folder), imageId(image) {}
  CString folderId;
  CString imageId;
};

// The draft (preview) size of an image type changed: pictures read before are at the old size.
class ImageDraftSizeChanged : public Event {};
