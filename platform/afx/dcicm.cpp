/*
 * Keeps the colour-management state of each device context in a map guarded by g_mutex and turns
 * it into a transform for pictures. The setters store a colour space, a profile path or a matching
 * target; IcmTransformOf compares these with what the context's cached transform was made of and
 * replaces it when they differ. Transforms come from a second cache, under its own mutex, that
 * contexts share. StateOf must be called with g_mutex held.
 */
#include "afx/dcicm.h"

#include <QImage>
#include <QPainter>
#include <map>
#include <mutex>
#include <vector>

#include "afx/printcontext.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace {

struct SelectedSpace {
  HCOLORSPACE handle = nullptr;
  // Held so that the space stays usable when its handle is deleted while selected.
  icm::Profile profile;
  int intent = 0;
};

struct DcIcm {
  SelectedSpace space;
  std::u16string profile;  // empty: the standard profile
  bool matching = false;
  std::u16string target;
  // The last transform and what it was made of.
  std::shared_ptr<icm::Transform> transform;
  icm::Profile madeFrom;
  std::u16string madeDevice, madeTarget;
  int madeIntent = -1;
};

std::mutex g_mutex;

// A query leaves the mode alone and returns it. ICM_OFF is itself nonzero, so zero means that the
// handle is no live context.
bool LiveDc(HDC dc) { return dc && SetICMMode(dc, ICM_QUERY) != 0; }

// Handle values are never reused, so entries of deleted contexts are only dropped to save memory.
std::map<HDC, DcIcm>& States() {
  static std::map<HDC, DcIcm> states;
  return states;
}

// Returns the entry of a live context, adding one with default values on first use, or null with
// the last error set. Map nodes do not move, so a pointer to one entry survives the adding of
// another.
DcIcm* StateOf(HDC dc) {
  if (!LiveDc(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto& states = States();
  auto it = states.find(dc);
  if (it != states.end()) return &it->second;
  // Dead entries are swept just before a new one is added, so lookups of known contexts do not pay
  // for it.
  for (auto at = states.begin(); at != states.end();)
    at = win32::LookupHandle(win32::HandleOwner::Gdi, at->first) ? std::next(at) : states.erase(at);
  return &states[dc];
}

HCOLORSPACE StockSpace() {
  static HCOLORSPACE stock = [] {
    LOGCOLORSPACEW log{};
    log.lcsSignature = LCS_SIGNATURE;
    log.lcsVersion = 0x400;
    log.lcsSize = sizeof log;
    log.lcsCSType = LCS_sRGB;
    log.lcsIntent = LCS_GM_IMAGES;
    return CreateColorSpaceW(&log);
  }();
  return stock;
}

// A null handle in the state means that no space was selected, and the stock sRGB space stands in
// for it.
const SelectedSpace& SpaceOf(const DcIcm& state) {
  static const SelectedSpace stock{StockSpace(), icm::ProfileOfColorSpace(StockSpace()),
                                   icm::IntentOfColorSpace(StockSpace())};
  return state.space.handle ? state.space : stock;
}

std::u16string ProfileOf(const DcIcm& state) {
  return state.profile.empty() ? icm::StandardProfilePath() : state.profile;
}

// A name with a path separator is taken as it is. Otherwise "a.icm" becomes the colour directory
// followed by "/a.icm", except for the standard profile's name, which has its own path.
std::u16string Resolve(std::u16string_view name) {
  for (char16_t c : name)
    if (win32::IsPathSeparator(c)) return std::u16string(name);
  if (name == ICM_STANDARD_PROFILE_NAME) return icm::StandardProfilePath();
  return icm::ColorDirectory() + u"/" + std::u16string(name);
}

}  // namespace

HCOLORSPACE SetColorSpace(HDC dc, HCOLORSPACE colorSpace) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DcIcm* state = StateOf(dc);
  if (!state) return nullptr;
  icm::Profile profile = icm::ProfileOfColorSpace(colorSpace);
  if (!profile) return nullptr;
  // Read before the assignment below replaces it. On a fresh context this is the stock space, not
  // null.
  const HCOLORSPACE previous = SpaceOf(*state).handle;
  state->space = SelectedSpace{colorSpace, profile, icm::IntentOfColorSpace(colorSpace)};
  return previous;
}

HCOLORSPACE GetColorSpace(HDC dc) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DcIcm* state = StateOf(dc);
  return state ? SpaceOf(*state).handle : nullptr;
}

BOOL SetICMProfileW(HDC dc, LPCWSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string path = Resolve(fileName);
  // Opened before the lock is taken, so reading a file does not hold up other contexts, and a
  // failure leaves the old profile set.
  if (!icm::OpenProfile(path)) return FALSE;  // the last error says why
  std::lock_guard<std::mutex> lock(g_mutex);
  DcIcm* state = StateOf(dc);
  if (!state) return FALSE;
  state->profile = path;
  return TRUE;
}

BOOL GetICMProfileW(HDC dc, LPDWORD size, LPWSTR fileName) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string path;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    DcIcm* state = StateOf(dc);
    if (!state) return FALSE;
    path = state->profile;
  }
  if (path.empty()) {
    // A printer reports only the profile its driver names.
    if (int technology = 0; afx::PrinterDeviceCaps(dc, TECHNOLOGY, &technology)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    path = icm::StandardProfilePath();
  }
  // The terminator counts: a path of 10 characters needs 11. A smaller buffer, or a null one, gets
  // the needed size back with FALSE, so a caller can ask first and allocate afterwards.
  const DWORD needed = DWORD(path.size() + 1);
  if (!fileName || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(path.begin(), path.end(), fileName);
  fileName[path.size()] = 0;
  *size = needed;
  return TRUE;
}

BOOL ColorMatchToTarget(HDC dc, HDC target, DWORD action) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DcIcm* state = StateOf(dc);
  if (!state) return FALSE;
  switch (action) {
    case CS_ENABLE: {
      DcIcm* other = StateOf(target);
      if (!other) return FALSE;
      // The path is copied now, so a later profile change on the target context does not alter
      // this matching.
      state->target = ProfileOf(*other);
      state->matching = true;
      return TRUE;
    }
    case CS_DISABLE:
    case CS_DELETE_TRANSFORM:
      state->matching = false;
      state->target.clear();
      if (action == CS_DELETE_TRANSFORM) state->transform.reset();
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

namespace afx {

namespace {

// Transforms are built once per set of profiles and intent and shared by every context and
// thread: LittleCMS transforms are safe to apply from several threads once built.
// Keyed by the opened profiles, so a profile file changed on disk makes a transform of its own.
struct SharedTransformKey {
  icm::Profile from, device, proof;
  int intent;
  bool operator==(const SharedTransformKey& other) const = default;
};

// An empty target path means no proofing and leaves proof null in the key. The cache drops its
// oldest entry once it holds 16; contexts that still hold that transform keep it alive through
// their shared pointer.
std::shared_ptr<icm::Transform> SharedTransform(const icm::Profile& from, const std::u16string& devicePath,
                                                const std::u16string& targetPath, int intent) {
  icm::Profile proof;
  if (!targetPath.empty() && !(proof = icm::OpenProfile(targetPath))) return nullptr;
  const SharedTransformKey key{from, icm::OpenProfile(devicePath), proof, intent};
  static std::mutex mutex;
  static std::vector<std::pair<SharedTransformKey, std::shared_ptr<icm::Transform>>> made;
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& entry : made)
    if (entry.first == key) return entry.second;
  std::shared_ptr<icm::Transform> transform = icm::Transform::Create(key.from, key.device, key.proof, intent);
  // A file changed on disk opens as another profile; the few entries a run needs stay.
  if (made.size() >= 16) made.erase(made.begin());
  // A failed build is not stored, so a later call with the same key tries again.
  if (transform) made.emplace_back(key, transform);
  return transform;
}

}  // namespace

bool PrepareIcmProfile(const std::u16string& fileName) {
  return !fileName.empty() && icm::OpenProfile(Resolve(fileName)) != nullptr;
}

std::shared_ptr<icm::Transform> IcmTransformOf(HDC dc) {
  if (SetICMMode(dc, ICM_QUERY) != ICM_ON) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  DcIcm* state = StateOf(dc);
  if (!state) return nullptr;
  const SelectedSpace& space = SpaceOf(*state);
  const std::u16string device = ProfileOf(*state);
  const std::u16string target = state->matching ? state->target : std::u16string();
  // A null transform also enters this branch, so profiles that did not join are tried again on the
  // next call.
  if (!state->transform || state->madeFrom != space.profile || state->madeDevice != device ||
      state->madeTarget != target || state->madeIntent != space.intent) {
    state->transform = SharedTransform(space.profile, device, target, space.intent);
    state->madeFrom = space.profile;
    state->madeDevice = device;
    state->madeTarget = target;
    state->madeIntent = space.intent;
  }
  return state->transform;
}

void IcmApplyTransform(const icm::Transform& transform, QImage& image) {
  if (image.isNull()) return;
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  // bits() detaches the image from copies that share its pixels, so the picture handed to
  // IcmDrawImage stays unchanged.
  transform.ApplyRows(image.bits(), image.width(), image.height(), size_t(image.bytesPerLine()));
}

bool IcmTransformImage(HDC dc, QImage& image) {
  if (image.isNull()) return false;
  const std::shared_ptr<icm::Transform> transform = IcmTransformOf(dc);
  if (!transform) return false;
  IcmApplyTransform(*transform, image);
  return true;
}

BOOL IcmDrawImage(HDC dc, const RECT& target, const QImage& image) {
  QPainter* painter = PainterOf(dc);
  if (!painter) return FALSE;
  QImage pixels = image;
  // The result is ignored on purpose of drawing: when no transform applies, the pixels are
  // untouched and are drawn as they are.
  IcmTransformImage(dc, pixels);
  painter->drawImage(QRect(target.left, target.top, target.right - target.left, target.bottom - target.top),
                     pixels);
  return TRUE;
}

}  // namespace afx
