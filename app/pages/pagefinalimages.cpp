// The final-image registry (one state per job) and the program-wide cache of shared final
// holders, both under one read-write lock.
#include <iterator>
#include <list>
#include <mutex>
#include <shared_mutex>

#include "imaging/holderfaces.h"
#include "pages/page.h"

namespace {

// Names one shared holder. The same image and view with another background is another entry, and
// the document pointer keeps jobs apart; it serves for comparison and owns nothing.
struct FinalCacheKey {
  CString image;
  CString view;
  CString background;
  const CPageDocument* document;
  // Compares every field, so two keys count as equal just when all four match. std::less gives
  // unrelated pointers a total order, which a bare less-than does not promise.
  friend bool operator<(const FinalCacheKey& a, const FinalCacheKey& b) {
    if (a.document != b.document) return std::less<const CPageDocument*>()(a.document, b.document);
    if (a.image != b.image) return a.image < b.image;
    if (a.view != b.view) return a.view < b.view;
    return a.background < b.background;
  }
};

// The key is repeated in the list so that an entry dropped from the old end can also be found and
// erased in the index.
struct FinalCacheEntry {
  FinalCacheKey key;
  CComPtr<yvoImage::IImage> holder;
};

// At most this many holders are shared at once, so one subject's pages share their pictures
// while memory stays bounded.
constexpr size_t kFinalCacheCapacity = 8;

// The list holds the entries in order of use and the index points into it. List iterators survive
// splicing and the removal of other entries, so the index stays right as long as both are changed
// together under the lock. The registry holds weak pointers and so keeps no job's state alive.
struct FinalImagesShared {
  std::shared_mutex lock;
  std::map<const CPageDocument*, std::weak_ptr<CPage::FinalImages>> registry;
  std::list<FinalCacheEntry> recency;  // most recent first
  std::map<FinalCacheKey, std::list<FinalCacheEntry>::iterator> index;
};

FinalImagesShared& FinalShared() {
  static FinalImagesShared shared;
  return shared;
}

// Moves the job's entries out of the cache; the caller releases them after unlocking, since a
// holder's release may run engine code.
std::vector<CComPtr<yvoImage::IImage>> FinalTakeEntries(FinalImagesShared& shared,
                                                        const CPageDocument* document) {
  std::vector<CComPtr<yvoImage::IImage>> taken;
  for (auto it = shared.recency.begin(); it != shared.recency.end();) {
    if (it->key.document == document) {
      taken.push_back(std::move(it->holder));
      // The index entry goes first, because its key is read from the list node that the next line
      // destroys.
      shared.index.erase(it->key);
      it = shared.recency.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

}  // namespace

// The last user of the job's state is gone, so its shared holders go too. They are collected in a
// vector declared outside the locked block and are released after it.
CPage::FinalImages::~FinalImages() {
  FinalImagesShared& shared = FinalShared();
  std::vector<CComPtr<yvoImage::IImage>> dropped;
  {
    std::unique_lock lock(shared.lock);
    dropped = FinalTakeEntries(shared, m_document);
    auto it = shared.registry.find(m_document);
    // Another thread may already have registered a new state for the same document. That one is
    // not expired and must stay.
    if (it != shared.registry.end() && it->second.expired()) shared.registry.erase(it);
  }
}

std::shared_ptr<CPage::FinalImages> CPage::FinalImages::ForDocument(CPageDocument* document) {
  // Wrapping seams are replaced by the one they wrap before the lookup, so both lead to the same
  // state. A null document gets a state as well, but Find and Store do nothing with it.
  if (document) document = document->GetFinalImagesOwner();
  FinalImagesShared& shared = FinalShared();
  {
    // The usual case, a living state, needs just the shared lock.
    std::shared_lock lock(shared.lock);
    auto it = shared.registry.find(document);
    if (it != shared.registry.end())
      if (auto alive = it->second.lock()) return alive;
  }
  std::unique_lock lock(shared.lock);
  // Looked up again, because another thread may have registered a state between the two locks. An
  // expired entry found here is replaced.
  auto it = shared.registry.find(document);
  if (it != shared.registry.end()) {
    if (auto alive = it->second.lock()) return alive;
    shared.registry.erase(it);
  }
  auto state = std::make_shared<FinalImages>(document);
  shared.registry[document] = state;
  return state;
}

// A kind without its own mode takes the mode of kind 0, and without that the answer is 0. With
// modes {0: 2}, kind 3 gives 2.
int32_t CPage::FinalImages::GetMode(int32_t matchKind) const {
  auto it = m_modes.find(matchKind);
  if (it == m_modes.end()) it = m_modes.find(0);
  return it == m_modes.end() ? 0 : it->second;
}

bool CPage::FinalImages::Find(const ImageViewKey& key, const CString& background,
                              CComPtr<yvoImage::IImage>& holder) {
  holder.Release();
  // Sharing happens under mode 2 alone; in other modes the caller loads the picture itself.
  if (!m_document || GetMode(m_document->GetImageMatchKind(key.image)) != 2) return false;
  FinalImagesShared& shared = FinalShared();
  const FinalCacheKey cacheKey{key.image, key.view, background, m_document};
  {
    std::shared_lock lock(shared.lock);
    // A miss ends under the shared lock, so threads that find nothing do not hold each other up.
    if (!shared.index.count(cacheKey)) return false;
  }
  // The hit becomes the most recent entry, which changes the list.
  std::unique_lock lock(shared.lock);
  // Searched again, since the entry may have been pushed out while no lock was held.
  auto it = shared.index.find(cacheKey);
  if (it == shared.index.end()) return false;
  shared.recency.splice(shared.recency.begin(), shared.recency, it->second);
  // The holder may be null: Store also remembers missing pictures. True therefore means known, not
  // present.
  holder = it->second->holder;
  return true;
}

void CPage::FinalImages::Store(const ImageViewKey& key, const CString& background, yvoImage::IImage* holder) {
  if (!m_document || GetMode(m_document->GetImageMatchKind(key.image)) != 2) return;
  m_stored = true;
  FinalImagesShared& shared = FinalShared();
  std::vector<CComPtr<yvoImage::IImage>> dropped;
  {
    std::unique_lock lock(shared.lock);
    const FinalCacheKey cacheKey{key.image, key.view, background, m_document};
    auto it = shared.index.find(cacheKey);
    if (it != shared.index.end()) {
      // An entry with the same key is replaced rather than kept twice, and its holder is released
      // after unlocking.
      dropped.push_back(std::move(it->second->holder));
      shared.recency.erase(it->second);
      shared.index.erase(it);
    }
    // Makes room before adding: with 8 entries the oldest goes, 7 remain and the new one makes 8
    // again. The limit counts the entries of all jobs together.
    while (shared.recency.size() >= kFinalCacheCapacity) {
      dropped.push_back(std::move(shared.recency.back().holder));
      shared.index.erase(shared.recency.back().key);
      shared.recency.pop_back();
    }
    shared.recency.push_front(FinalCacheEntry{cacheKey, CComPtr<yvoImage::IImage>(holder)});
    shared.index[cacheKey] = shared.recency.begin();
  }
}

void CPage::FinalImages::SetImageIdentity(const ImageViewKey& key, yvoImage::IImage* holder) {
  if (!holder) return;
  CPageDigest identity{};
  // An engine holder's content key also covers its background, mask and filters; the identity
  // shared by one image and view is the one the page gave it.
  CComQIPtr<yvoImage::IHolderIdentity> own(holder);
  const HRESULT hr = own ? own->GetIdentity(identity.data()) : holder->GetContentKey(identity.data());
  if (FAILED(hr)) _com_issue_error(hr);
  // The first holder of an image and view sets the identity. A later one, perhaps with another
  // background, finds it present and has its own digest overwritten with the first.
  auto [it, inserted] = m_identities.emplace(key, identity);
  if (inserted) return;
  CComQIPtr<yvoImage::IImageIdentity> settable(holder);
  if (!settable) _com_issue_error(E_NOINTERFACE);
  const HRESULT set = settable->SetDigest(it->second.data());
  if (FAILED(set)) _com_issue_error(set);
}

size_t CPage::FinalImages::CachedCount(const CPageDocument* document) {
  FinalImagesShared& shared = FinalShared();
  std::shared_lock lock(shared.lock);
  size_t count = 0;
  for (const FinalCacheEntry& entry : shared.recency)
    if (entry.key.document == document) ++count;
  return count;
}

void CPage::FinalImages::DropCached() {
  FinalImagesShared& shared = FinalShared();
  std::vector<CComPtr<yvoImage::IImage>> dropped;
  {
    std::unique_lock lock(shared.lock);
    // Takes this job's entries alone; those of other jobs stay cached.
    dropped = FinalTakeEntries(shared, m_document);
  }
  m_stored = false;
}

// Holds the state by shared pointer, since the registry would let it expire while the scope is
// open.
CPage::FinalImageModeScope::Scope::Scope(std::shared_ptr<FinalImages> finalImages, int32_t mode)
    : m_active(mode > 0), m_finalImages(std::move(finalImages)) {
  m_savedModes = m_finalImages->m_modes;
  // The whole table is replaced by one entry for kind 0, so every match kind gets this mode until
  // the saved table comes back. Nested scopes must therefore end in reverse order.
  m_finalImages->m_modes = {{0, mode}};
  if (m_active) ++m_finalImages->m_activeScopes;
}

CPage::FinalImageModeScope::Scope::~Scope() {
  if (m_active && m_finalImages->m_activeScopes > 0) --m_finalImages->m_activeScopes;
  // The cache lasts until no scope with a positive mode is left. A mode 0 scope inside a mode 2
  // scope leaves the count at 1, so its end drops nothing.
  if (m_finalImages->m_activeScopes == 0) m_finalImages->DropCached();
  m_finalImages->m_modes = std::move(m_savedModes);
}

std::shared_ptr<CPage::FinalImageModeScope::Scope> CPage::FinalImageModeScope::Begin(CPageDocument* document,
                                                                                     int32_t mode) {
  return std::make_shared<Scope>(FinalImages::ForDocument(document), mode);
}
