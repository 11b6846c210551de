/*
 * Keeps three queues of numbers and lets the client draw from them. Creating the pool restores the
 * queues from its file and starts a thread that requests more numbers when a queue falls below its
 * mark; callers take from the front and wait or ask the server themselves when nothing is there.
 * The queues are shared between that thread and the callers under one lock, and pushes and pops
 * rewrite the file while holding it. The client's methods at the end build the RI requests used by
 * both sides, and need the pool to exist before a number is requested or recycled.
 */
#include "vexacomm/vexacommnumberpool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexacomm/vexacommclient.h"
#include "vexacomm/vexacommcodes.h"

namespace qel {

std::string VexaCommOsPath(const std::u16string& path);

namespace {

const char* const kVexacommnumberpoolFile = "vexacommnumberpool.cpp";
// Ten attempts with a wait of a second after each let a caller block for about ten seconds, plus
// the time its requests take.
constexpr int kAttempts = 10;
constexpr int kAttemptWaitMs = 1000;
constexpr int kRefillPassMs = 2500;

}  // namespace

// ---- options ----

VexaCommNumberPoolOptions::VexaCommNumberPoolOptions()
    : m_SizeBN(0), m_SizeIN(0), m_SizeON(0), m_RefillOn(-1) {}
VexaCommNumberPoolOptions::VexaCommNumberPoolOptions(const VexaCommNumberPoolOptions& other) = default;
VexaCommNumberPoolOptions& VexaCommNumberPoolOptions::operator=(const VexaCommNumberPoolOptions& other) =
    default;
bool VexaCommNumberPoolOptions::operator==(const VexaCommNumberPoolOptions& o) const {
  return m_SizeBN == o.m_SizeBN && m_SizeIN == o.m_SizeIN && m_SizeON == o.m_SizeON &&
         m_RefillOn == o.m_RefillOn && m_SerializePath == o.m_SerializePath;
}
bool VexaCommNumberPoolOptions::operator!=(const VexaCommNumberPoolOptions& o) const { return !(*this == o); }

// ---- refill thread ----

VexaCommNumberPoolThread::VexaCommNumberPoolThread(VexaCommNumberPool& pool)
    : CThread(true), stopEvent(GetWaitForTerminationEvent()), m_pool(pool) {}
VexaCommNumberPoolThread::~VexaCommNumberPoolThread() = default;
const char* VexaCommNumberPoolThread::GetThreadClassName() const { return "VexaCommNumberPoolThread"; }

namespace {

// size is the count to fill up to; a refill starts once fewer than mark numbers are left.
struct Mark {
  int size;
  int mark;
};

// refillOn is a percentage of size. Size 20 at 50 gives mark 10, so a refill starts at 9 numbers
// or fewer; size 1 gives 50 / 100 = 0, raised to 1, so it starts when the queue is empty. A
// negative size becomes 0, which Execute takes as no pool for that kind.
Mark MarkOf(int size, int refillOn) {
  Mark m{size > 0 ? size : 0, 0};
  m.mark = refillOn * m.size / 100;
  if (m.mark <= 1) m.mark = 1;
  return m;
}

}  // namespace

unsigned long VexaCommNumberPoolThread::Execute() {
  // The options are copied once, so a later SetOptions does not change the sizes or marks of a
  // running thread.
  const VexaCommNumberPoolOptions options = m_pool.GetOptions();
  const Mark bn = MarkOf(options.GetSizeBN(), options.GetRefillOn());
  const Mark in = MarkOf(options.GetSizeIN(), options.GetRefillOn());
  const Mark on = MarkOf(options.GetSizeON(), options.GetRefillOn());
  VexaCommClient& client = m_pool.GetClient();
  bool running = true;
  while (running) {
    // The wait is both the pause between passes and the stop signal, so a termination request does
    // not have to sit out the 2.5 seconds.
    if (CEvent::Wait(stopEvent, kRefillPassMs)) running = false;
    if (running && bn.size && m_pool.BatchNumbersInPool() < bn.mark) {
      std::vector<int> got;
      // The requests run without the pool's lock, so callers can go on popping while the server is
      // asked. With size 20 and 9 numbers left, 11 are requested. A failed request ends the loop,
      // the numbers already fetched are still pushed, and a later pass tries for the rest.
      for (int n = m_pool.BatchNumbersInPool(); n < bn.size; ++n) {
        int number = 0;
        if (client.internalRequestBatchNumber(number) != 0) break;
        got.push_back(number);
      }
      // Pushing the whole batch at once writes the pool file once instead of once a number.
      m_pool.pushBatchNumber(got);
    }
    if (running && in.size && m_pool.ImageNumbersInPool() < in.mark) {
      std::vector<std::string> got;
      for (int n = m_pool.ImageNumbersInPool(); n < in.size; ++n) {
        std::string number;
        if (client.internalRequestImageID(number) != 0) break;
        got.push_back(number);
      }
      m_pool.pushImageNumber(got);
    }
    if (on.size && m_pool.OrderNumbersInPool() < on.mark) {
      std::vector<std::string> got;
      for (int n = m_pool.OrderNumbersInPool(); n < on.size; ++n) {
        std::string number;
        if (client.internalRequestOrderID(number) != 0) break;
        got.push_back(number);
      }
      m_pool.pushOrderNumber(got);
    }
  }
  return 0;
}

// ---- pool ----

VexaCommNumberPool::VexaCommNumberPool(VexaCommClient& client, VexaCommNumberPoolOptions options)
    : m_client(client),
      m_lock(CCriticalSection::Create(kVexacommnumberpoolFile, __LINE__)),
      m_options(options),
      m_thread(nullptr) {
  {
    CAutoCriticalSection guard(m_lock, kVexacommnumberpoolFile, __LINE__);
    // The restore comes before the thread starts, so that the thread counts the restored numbers
    // and does not request them again.
    SerializeRestore();
  }
  // The nothrow form gives a null pointer on lack of memory, which the test below needs; plain new
  // would throw.
  m_thread = new (std::nothrow) VexaCommNumberPoolThread(*this);
  if (!m_thread) {
    if (m_client.GetLogger().IsActive())
      m_client.GetLogger().Add("VexaCommNumberPool - could not create VexaCommNumberPoolThread.");
    return;
  }
  m_thread->StartThread();
}

VexaCommNumberPool::~VexaCommNumberPool() {
  if (m_thread) {
    // The thread uses this pool's queues and lock, so it must have ended before either goes away.
    m_thread->TerminateAndWaitForEnd(-1);
    // The thread's destructor is protected, so it is released through DeleteObject and not by
    // delete.
    m_thread->DeleteObject();
    m_thread = nullptr;
  }
  {
    CAutoCriticalSection guard(m_lock, kVexacommnumberpoolFile, __LINE__);
    // This last save also records numbers recycled since the file was last written, because
    // Recycle changes the queue in memory only.
    SerializeSave();
  }
  CCriticalSection::Destroy(m_lock, kVexacommnumberpoolFile, __LINE__);
}

// Chooses its source by what the queue holds: an empty queue sends the caller to the server at
// once. Number 0 stands for no number, whether the pop or the request failed, and leads to another
// attempt.
int VexaCommNumberPool::GetNewBatchNumber(int& number) {
  number = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (BatchNumbersInPool() > 0)
      number = popBatchNumber();
    else
      m_client.internalRequestBatchNumber(number);
    if (number != 0) break;
    // Waiting on the client's termination event lets a shutdown end the retries early; the caller
    // then gets VEXACOMM_E_NOBATCHNUMBER.
    if (CEvent::Wait(m_client.GetTerminationEvent(), kAttemptWaitMs)) break;
  }
  return number != 0 ? 0 : VEXACOMM_E_NOBATCHNUMBER;
}

// Shared by image and order numbers. With a pool size other than 0 it draws from the queue alone,
// so an empty queue makes the caller wait for the refill thread; with size 0 it asks the server
// directly on each attempt. An empty string means no number yet, and failure is returned if that
// is still so at the end.
int VexaCommNumberPool::Take(std::string& out, int size, std::string (VexaCommNumberPool::*pop)(),
                             int (VexaCommClient::*ask)(std::string&), int failure) {
  out.clear();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (size != 0)
      out = (this->*pop)();
    else
      (m_client.*ask)(out);
    if (!out.empty()) break;
    if (CEvent::Wait(m_client.GetTerminationEvent(), kAttemptWaitMs)) break;
  }
  return out.empty() ? failure : 0;
}

int VexaCommNumberPool::GetNewImageNumber(std::string& number) {
  return Take(number, m_options.GetSizeIN(), &VexaCommNumberPool::popImageNumber,
              &VexaCommClient::internalRequestImageID, VEXACOMM_E_NOIMAGENUMBER);
}

int VexaCommNumberPool::GetNewOrderNumber(std::string& number) {
  return Take(number, m_options.GetSizeON(), &VexaCommNumberPool::popOrderNumber,
              &VexaCommClient::internalRequestOrderID, VEXACOMM_E_NOORDERNUMBER);
}

// Refuses a number the queue already holds, since it would otherwise be handed out twice. An
// accepted number goes to the back and is reused after those already waiting.
template <class T>
int VexaCommNumberPool::Recycle(std::deque<T>& list, const T& number) {
  CAutoCriticalSection guard(m_lock, kVexacommnumberpoolFile, __LINE__);
  for (const T& held : list)
    if (held == number) return VEXACOMM_E_NUMBERINPOOL;
  list.push_back(number);
  return 0;
}

int VexaCommNumberPool::RecycleBatchNumber(int number) { return Recycle(m_batchNumbers, number); }
int VexaCommNumberPool::RecycleImageNumber(const std::string& number) {
  return Recycle(m_imageNumbers, number);
}
int VexaCommNumberPool::RecycleOrderNumber(const std::string& number) {
  return Recycle(m_orderNumbers, number);
}

void VexaCommNumberPool::pushBatchNumber(int number) {
  std::vector<int> one{number};
  pushBatchNumber(one);
}
// The queue is extended and saved under one lock, so no pop can come between. The numbers stay in
// the queue even if the save fails.
void VexaCommNumberPool::pushBatchNumber(std::vector<int>& numbers) {
  CAutoCriticalSection guard(m_lock, kVexacommnumberpoolFile, __LINE__);
  m_batchNumbers.insert(m_batchNumbers.end(), numbers.begin(), numbers.end());
  SerializeSave();
}
void VexaCommNumberPool::pushImageNumber(std::string number) {
  std::vector<std::string> one{number};
  pushImageNumber(one);
}
void VexaCommNumberPool::pushImageNumber(std::vector<std::string>& numbers) {
  CAutoCriticalSection guard(m_lock, kVexacommnumberpoolFile, __LINE__);
  m_imageNumbers.insert(m_imageNumbers.end(), numbers.begin(), numbers.end());
  SerializeSave();
}
void VexaCommNumberPool::pushOrderNumber(std::string number) {
  std::vector<std::string> one{number};
  pushOrderNumber(one);
}
void VexaCommNumberPool::pushOrderNumber(std::vector<std::string>& numbers) {
  CAutoCriticalSection guard(m_lock, kVexacommnumberpoolFile, __LINE__);
  m_orderNumbers.insert(m_orderNumbers.end(), numbers.begin(), numbers.end());
  SerializeSave();
}

// A number leaves the pool only once the file without it is written: handed out while the
// file still holds it, it would be handed out again after a restart.
template <class T>
T VexaCommNumberPool::Pop(std::deque<T>& list, const T& none) {
  CAutoCriticalSection guard(m_lock, kVexacommnumberpoolFile, __LINE__);
  if (list.empty()) return none;
  T number = list.front();
  list.pop_front();
  if (SerializeSave() != 0) {
    // Putting the number back at the front restores the old order. The caller sees none and treats
    // it as nothing available yet.
    list.push_front(number);
    return none;
  }
  return number;
}

int VexaCommNumberPool::popBatchNumber() { return Pop(m_batchNumbers, 0); }
std::string VexaCommNumberPool::popImageNumber() { return Pop(m_imageNumbers, std::string()); }
std::string VexaCommNumberPool::popOrderNumber() { return Pop(m_orderNumbers, std::string()); }

int VexaCommNumberPool::BatchNumbersInPool() const {
  CAutoCriticalSection guard(m_lock, kVexacommnumberpoolFile, __LINE__);
  return static_cast<int>(m_batchNumbers.size());
}
int VexaCommNumberPool::ImageNumbersInPool() const {
  CAutoCriticalSection guard(m_lock, kVexacommnumberpoolFile, __LINE__);
  return static_cast<int>(m_imageNumbers.size());
}
int VexaCommNumberPool::OrderNumbersInPool() const {
  CAutoCriticalSection guard(m_lock, kVexacommnumberpoolFile, __LINE__);
  return static_cast<int>(m_orderNumbers.size());
}

const VexaCommNumberPoolOptions& VexaCommNumberPool::GetOptions() const { return m_options; }
void VexaCommNumberPool::SetOptions(const VexaCommNumberPoolOptions& options) { m_options = options; }
VexaCommNumberPoolThread* VexaCommNumberPool::GetvexaCommNumberPoolThread() const { return m_thread; }
void VexaCommNumberPool::SetvexaCommNumberPoolThread(VexaCommNumberPoolThread* thread) { m_thread = thread; }

std::u16string VexaCommNumberPool::GetFileName() const {
  return m_options.GetSerializePath() + u"/VexaCommNumberPool.ser";
}

// Writes host, service and then three blocks, each a count followed by one number a line. Batch
// numbers 7 and 8, no image number and order number A1 give 2, 7, 8, 0, 1, A1 after the first two
// lines. It takes no lock itself, so the caller must hold it. Pop relies on 0 meaning success.
int VexaCommNumberPool::SerializeSave() {
  std::string text =
      m_client.GetFixedOptions().GetVrkHost() + "\n" + m_client.GetFixedOptions().GetVrkService() + "\n";
  text += gcToString(static_cast<unsigned int>(m_batchNumbers.size())) + "\n";
  for (int n : m_batchNumbers) text += gcToString(n) + "\n";
  text += gcToString(static_cast<unsigned int>(m_imageNumbers.size())) + "\n";
  for (const std::string& n : m_imageNumbers) text += n + "\n";
  text += gcToString(static_cast<unsigned int>(m_orderNumbers.size())) + "\n";
  for (const std::string& n : m_orderNumbers) text += n + "\n";
  return os_writefile(GetFileName().c_str(), text.data(), static_cast<unsigned int>(text.size()));
}

// Reads the blocks in the order SerializeSave wrote them. The file counts only if its host and
// service match the client's, because numbers reserved at one server mean nothing at another. A
// missing file returns VEXACOMM_E_POOLFILE; a file that does not match or ends early is deleted.
int VexaCommNumberPool::SerializeRestore() {
  m_batchNumbers.clear();
  m_imageNumbers.clear();
  m_orderNumbers.clear();
  const std::u16string name = GetFileName();
  std::FILE* f = std::fopen(VexaCommOsPath(name).c_str(), "rb");
  if (!f) return VEXACOMM_E_POOLFILE;
  // A line has to fit here together with its newline and the terminating zero.
  char line[128];
  auto next = [&]() -> bool { return std::fgets(line, sizeof line, f) != nullptr; };
  auto chopped = [&]() {
    std::string s(line);
    // fgets keeps the newline, which has to go before the text is compared or stored.
    if (!s.empty()) s.pop_back();
    return s;
  };
  auto count = [&](int& n) { return next() && std::sscanf(line, "%d\n", &n) == 1; };
  // The code starts as a failure and is cleared once all three blocks are read, so each break
  // below reports one.
  int rc = VEXACOMM_E_FILEREAD;
  int n = 0;
  // The loop runs once; it gives the breaks a common way out to fclose.
  do {
    if (!next() || chopped() != m_client.GetFixedOptions().GetVrkHost()) break;
    if (!next() || chopped() != m_client.GetFixedOptions().GetVrkService()) break;
    if (!count(n)) break;
    bool ok = true;
    for (int i = 0; ok && i < n; ++i) {
      int number = 0;
      ok = count(number);
      if (ok) m_batchNumbers.push_back(number);
    }
    if (!ok || !count(n)) break;
    for (int i = 0; ok && i < n; ++i) {
      ok = next();
      if (ok) m_imageNumbers.push_back(chopped());
    }
    if (!ok || !count(n)) break;
    for (int i = 0; ok && i < n; ++i) {
      ok = next();
      if (ok) m_orderNumbers.push_back(chopped());
    }
    if (ok) rc = 0;
  } while (false);
  std::fclose(f);
  if (rc != 0) os_unlink(name.c_str());
  return rc;
}

// ---- the client's side ----

void VexaCommClient::CreateVexaCommNumberPool() {
  VexaCommNumberPoolOptions options;
  // A queue is refilled once it is less than half full.
  options.SetRefillOn(50);
  options.SetSerializePath(m_fixedOptions.GetSerializePath());
  options.SetSizeBN(m_variableOptions.GetReservedBatchnumbers());
  options.SetSizeIN(m_variableOptions.GetReservedImagenumbers());
  options.SetSizeON(m_variableOptions.GetReservedImagenumbers());
  // The constructor reads host and service from this client and starts the thread, so the fixed
  // options must be set before.
  m_numberPool = new VexaCommNumberPool(*this, options);
}

void VexaCommClient::DestroyVexaCommNumberPool() {
  delete m_numberPool;
  m_numberPool = nullptr;
}

VexaCommNumberPool* VexaCommClient::GetNumberPool() const { return m_numberPool; }

namespace {

// Sends an RI message whose st field names the kind of number wanted, and takes the data of the
// first answer field with the given key. A confirmed answer without that field returns 0 with out
// empty, which the pool treats as no number.
int NumberRequest(VexaCommClient& client, const char* what, dfkey_t key, std::string& out) {
  out.clear();
  VexaCommMsg request, answer;
  request.SetKey(MSGKEY_RI);
  client.AddIdentification(request);
  CBinaryBuffer data;
  data.Append(what);
  VexaCommDataField field;
  field.SetSwapped(DFKEY_ST, data);
  request.AddDataFieldSwap(field);
  int rc = client.SendCmd(request, answer);
  if (rc) return rc;
  if (!client.CheckForConfirmation(answer)) return VEXACOMM_E_NOTCONFIRMED;
  for (int i = 0; i < answer.GetDataFieldCount(); ++i) {
    const VexaCommDataField& f = answer.GetDataField(static_cast<unsigned>(i));
    if (f.GetKey() != key) continue;
    out.assign(reinterpret_cast<const char*>(f.GetData().GetData()), f.GetData().GetSize());
    break;
  }
  return 0;
}

}  // namespace

int VexaCommClient::internalRequestBatchNumber(int& batchNumber) {
  batchNumber = 0;
  std::string text;
  int rc = NumberRequest(*this, "bn", DFKEY_BN, text);
  // Leading zeros drop out here: 000042 becomes 42. Empty text becomes 0, the pool's mark for no
  // number.
  if (rc == 0) batchNumber = std::atoi(text.c_str());
  return rc;
}

int VexaCommClient::internalRequestImageID(std::string& imageID) {
  return NumberRequest(*this, "id", DFKEY_ID, imageID);
}

int VexaCommClient::internalRequestOrderID(std::string& orderID) {
  return NumberRequest(*this, "or", DFKEY_OR, orderID);
}

// Goes through the pool, so it may be called only between CreateVexaCommNumberPool and
// DestroyVexaCommNumberPool.
int VexaCommClient::RequestBatchNumber(int& batchNumber) {
  return m_numberPool->GetNewBatchNumber(batchNumber);
}
int VexaCommClient::RequestImageID(std::string& imageID) { return m_numberPool->GetNewImageNumber(imageID); }
int VexaCommClient::RequestOrderID(std::string& orderID) { return m_numberPool->GetNewOrderNumber(orderID); }
int VexaCommClient::RecycleBatchNumber(int batchNumber) {
  return m_numberPool->RecycleBatchNumber(batchNumber);
}
int VexaCommClient::RecycleImageNumber(const std::string& imageID) {
  return m_numberPool->RecycleImageNumber(imageID);
}

// An empty imageID still adds the id field, without data.
int VexaCommClient::AddImagenumber(VexaCommMsg& msg, const std::string& imageID) {
  CBinaryBuffer data;
  if (!imageID.empty()) data.Append(imageID.data(), static_cast<unsigned int>(imageID.size()));
  VexaCommDataField field;
  field.SetSwapped(DFKEY_ID, data);
  msg.AddDataFieldSwap(field);
  return 0;
}

}  // namespace qel
