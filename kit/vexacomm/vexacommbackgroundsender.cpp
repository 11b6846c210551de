/*
 * Sends batches of scanned data to a server on a thread of its own and keeps them on disk until
 * the server has confirmed them. Inserted batches wait in a send queue. Execute takes the front
 * one, sends its images and then the batch itself, and afterwards drops it, leaves it for another
 * try or moves it to a reject queue. Each queue has its own lock and its own index file, rewritten
 * on every insert and removal, and the constructor reloads both before the thread starts. The
 * client's start and stop methods at the end own the sender's life.
 */
#include "vexacomm/vexacommbackgroundsender.h"

#include <cstdio>
#include <cstdlib>

#include "trelby/error.h"
#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexacomm/vexacommclient.h"
#include "vexacomm/vexacommcodes.h"

namespace qel {

// Turns the kit's UTF-16 path into the narrow string that fopen takes.
std::string VexaCommOsPath(const std::u16string& path);

namespace {

const char* const kVexacommbackgroundsenderFile = "vexacommbackgroundsender.cpp";
// Pause between two connection attempts in Reconnect, in milliseconds; a stop request cuts it
// short.
constexpr int kReconnectWaitMs = 5000;

// Writes the line as UTF-16 with the low byte first, so the digit 7 becomes the bytes 37 00.
// SerializeRestore decodes the same layout, so the two must change together.
void AppendLine(std::string& bytes, const std::u16string& line) {
  for (char16_t c : line) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  // The length is given because the literal contains zero bytes; without it the append would stop
  // after the first character.
  bytes.append("\r\0\n\0", 4);
}

// Written beside the target and renamed over it, so a failed write leaves the last good file.
int WriteReplacing(const std::u16string& path, const char16_t* tempSuffix, const void* bytes,
                   unsigned int size) {
  static const char kNothing = 0;
  const std::u16string temp = path + tempSuffix;
  // A size of 0 may come with a null data pointer, so the write then gets the address of a dummy
  // byte and creates an empty file.
  if (os_writefile(temp.c_str(), size ? bytes : &kNothing, size) != 0) {
    // The error number is kept across the unlink, which may set its own, because SerializeSave
    // logs os_errno after this returns.
    int e = os_errno();
    os_unlink(temp.c_str());
    os_errno(e);
    return -1;
  }
  if (os_rename(temp.c_str(), path.c_str()) != 0) {
    int e = os_errno();
    os_unlink(temp.c_str());
    os_errno(e);
    return -1;
  }
  return 0;
}

// 0, 30005 when the file cannot be opened, 30006 when it cannot be read whole.
int ReadWhole(const std::u16string& path, CBinaryBuffer& out) {
  // Emptied first, so an empty file gives 0 with an empty buffer and a failed open never leaves
  // old bytes behind.
  out.SetSize(0);
  struct os_stat st;
  if (os_stat(path.c_str(), &st) != 0) return VEXACOMM_E_FILEOPEN;
  std::FILE* f = std::fopen(VexaCommOsPath(path).c_str(), "rb");
  if (!f) return VEXACOMM_E_FILEOPEN;
  int rc = 0;
  if (st.size) {
    // Besides the two codes above, a buffer that cannot grow gives VEXACOMM_E_NOMEMORY. A file
    // that shrinks after the size was taken gives a short read and VEXACOMM_E_FILEREAD.
    if (!out.SetSize(st.size))
      rc = VEXACOMM_E_NOMEMORY;
    else if (std::fread(out.GetData(), 1, st.size, f) != st.size)
      rc = VEXACOMM_E_FILEREAD;
  }
  std::fclose(f);
  return rc;
}

// Accepts both kinds of slash: scans\a/7.tif gives 7.tif, and a name without a separator comes
// back unchanged.
std::u16string AfterLastSeparator(const std::u16string& path) {
  std::u16string::size_type slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- options ----

VexaCommBackgroundSenderOptions::VexaCommBackgroundSenderOptions() : m_SendIntervall(60) {}
VexaCommBackgroundSenderOptions::VexaCommBackgroundSenderOptions(const VexaCommBackgroundSenderOptions&) =
    default;
VexaCommBackgroundSenderOptions& VexaCommBackgroundSenderOptions::operator=(
    const VexaCommBackgroundSenderOptions&) = default;
bool VexaCommBackgroundSenderOptions::operator==(const VexaCommBackgroundSenderOptions& o) const {
  return m_SerializePath == o.m_SerializePath && m_SendIntervall == o.m_SendIntervall &&
         m_PicturePath == o.m_PicturePath;
}
bool VexaCommBackgroundSenderOptions::operator!=(const VexaCommBackgroundSenderOptions& o) const {
  return !(*this == o);
}

// ---- sender ----

VexaCommBackgroundSender::VexaCommBackgroundSender(VexaCommClient& client,
                                                   const VexaCommBackgroundSenderOptions& options)
    : CThread(true),
      m_queueLock(CCriticalSection::Create(kVexacommbackgroundsenderFile, __LINE__)),
      stopEvent(GetWaitForTerminationEvent()),
      m_fixedOptions(client.GetFixedOptions()),
      m_client(&client),
      m_logger(client.GetLogger().Clone()),
      m_connected(false),
      m_rejectLock(CCriticalSection::Create(kVexacommbackgroundsenderFile, __LINE__)),
      m_options(options),
      m_socket(nullptr),
      m_answerUnreadable(false) {
  m_parser.SetPictureDir(m_options.GetPicturePath().c_str());
  // A failed connect is only logged. m_connected then stays false, and Execute calls Reconnect
  // before it sends anything.
  try {
    m_socket = new CSocket(false);
    m_socket->Connect(m_fixedOptions.GetVrkHost().c_str(), m_fixedOptions.GetVrkService().c_str());
    m_connected = true;
  } catch (const CSocketError& e) {
    if (m_logger->IsActive()) {
      m_logger->Add("\tVexaCommBackgroundSender::VexaCommBackgroundSender: open new socket failed:");
      m_logger->Add("\tError was: " + e.ErrorAsString());
    }
  }
  // The results are ignored on purpose of the flow: without an index file the restore returns an
  // error code and the queue simply starts empty.
  SerializeRestore(false);
  SerializeRestore(true);
}

VexaCommBackgroundSender::~VexaCommBackgroundSender() { FreeAll(); }

// Can run twice, from TerminateAndWaitForEnd and again from the destructor: the handles and
// pointers are nulled, so the second run finds nothing to free. The queues are cleared without a
// save, so the index files still list the unsent batches for the next start.
void VexaCommBackgroundSender::FreeAll() {
  if (m_rejectLock && m_queueLock) {
    {
      // The inner block ends both guards before the locks they hold are destroyed below.
      CAutoCriticalSection rejectGuard(m_rejectLock, kVexacommbackgroundsenderFile, __LINE__);
      CAutoCriticalSection queueGuard(m_queueLock, kVexacommbackgroundsenderFile, __LINE__);
      for (BatchInfo* b : m_queue) delete b;
      for (BatchInfo* b : m_rejectQueue) delete b;
      m_queue.clear();
      m_rejectQueue.clear();
    }
    CCriticalSection::Destroy(m_queueLock, kVexacommbackgroundsenderFile, __LINE__);
    CCriticalSection::Destroy(m_rejectLock, kVexacommbackgroundsenderFile, __LINE__);
    m_queueLock = m_rejectLock = nullptr;
  }
  try {
    delete m_socket;
  } catch (const CSocketError&) {
  }
  m_socket = nullptr;
  delete m_logger;
  m_logger = nullptr;
}

bool VexaCommBackgroundSender::TerminateAndWaitForEnd(unsigned long milliseconds) {
  bool ended = CThread::TerminateAndWaitForEnd(static_cast<int>(milliseconds));
  // From here on the locks, the socket and the logger are gone, so the queue methods must not be
  // called any more.
  FreeAll();
  return ended;
}

const char* VexaCommBackgroundSender::GetThreadClassName() const { return "VexaCommBackgroundSender"; }
const VexaCommBackgroundSenderOptions& VexaCommBackgroundSender::GetOptions() const { return m_options; }

std::u16string VexaCommBackgroundSender::FilePath(const std::u16string& name) const {
  return m_options.GetSerializePath() + u"\\" + name;
}

// Batch 12 is stored as 12.b00 in the serialize path. Both queues use the same name, so a batch
// number must be unique across the two.
std::u16string VexaCommBackgroundSender::BatchFile(int batchNumber) const {
  return FilePath(gcToWString(batchNumber) + u".b00");
}

// ---- queues ----

void VexaCommBackgroundSender::InsertBatchInQueue(BatchInfo* batch) {
  // The queue owns the batch from here. SerializeSave takes the same lock again while this guard
  // holds it, so the lock has to allow re-entry by its own thread.
  CAutoCriticalSection guard(m_queueLock, kVexacommbackgroundsenderFile, __LINE__);
  m_queue.push_back(batch);
  SerializeSave(false);
}

// Only looks at the front batch and leaves it queued, so it stays in the saved index while it is
// being sent. Returns null when the queue is empty.
VexaCommBackgroundSender::BatchInfo* VexaCommBackgroundSender::GetBatchFromQueue() {
  CAutoCriticalSection guard(m_queueLock, kVexacommbackgroundsenderFile, __LINE__);
  return m_queue.empty() ? nullptr : m_queue.front();
}

void VexaCommBackgroundSender::RemoveFirstBatchFromQueue() {
  CAutoCriticalSection guard(m_queueLock, kVexacommbackgroundsenderFile, __LINE__);
  if (m_queue.empty()) return;
  // Drops the pointer only; the caller must still delete the batch or hand it on.
  m_queue.pop_front();
  SerializeSave(false);
}

int VexaCommBackgroundSender::GetNumberOfQueueEntries() const {
  CAutoCriticalSection guard(m_queueLock, kVexacommbackgroundsenderFile, __LINE__);
  return static_cast<int>(m_queue.size());
}

int VexaCommBackgroundSender::GetNumberOfRejectQueueEntries() const {
  CAutoCriticalSection guard(m_rejectLock, kVexacommbackgroundsenderFile, __LINE__);
  return static_cast<int>(m_rejectQueue.size());
}

std::vector<std::pair<int, std::string>> VexaCommBackgroundSender::GetRejectedBatches() const {
  CAutoCriticalSection guard(m_rejectLock, kVexacommbackgroundsenderFile, __LINE__);
  // Numbers and error texts are copied out, so the caller holds no pointer into the queue once the
  // lock is released.
  std::vector<std::pair<int, std::string>> list;
  for (const BatchInfo* b : m_rejectQueue) list.emplace_back(b->batchNumber, b->lastError);
  return list;
}

// Unlike GetBatchFromQueue, this removes the entry and passes ownership to the caller. The batch
// leaves the reject index, but its .b00 file is not deleted here.
VexaCommBackgroundSender::BatchInfo* VexaCommBackgroundSender::GetRejectedBatchFromQueue() {
  CAutoCriticalSection guard(m_rejectLock, kVexacommbackgroundsenderFile, __LINE__);
  if (m_rejectQueue.empty()) return nullptr;
  BatchInfo* b = m_rejectQueue.front();
  m_rejectQueue.pop_front();
  SerializeSave(true);
  return b;
}

void VexaCommBackgroundSender::InsertRejectedBatchInQueue(BatchInfo* batch) {
  CAutoCriticalSection guard(m_rejectLock, kVexacommbackgroundsenderFile, __LINE__);
  m_rejectQueue.push_back(batch);
  SerializeSave(true);
}

// ---- files ----

int VexaCommBackgroundSender::SerializeSave(bool rejected) {
  CAutoCriticalSection guard(rejected ? m_rejectLock : m_queueLock, kVexacommbackgroundsenderFile, __LINE__);
  const std::deque<BatchInfo*> batches = rejected ? m_rejectQueue : m_queue;
  // The two queues save under different locks and can write the same batch file, so each needs its
  // own temporary name.
  const char16_t* suffix = rejected ? u".rtmp" : u".tmp";
  std::string index;
  for (const BatchInfo* b : batches) {
    const std::u16string file = BatchFile(b->batchNumber);
    // A batch whose file cannot be written stays in the index: the file of an earlier save
    // holds the same bytes, and a later save may succeed.
    if (WriteReplacing(file, suffix, b->batchImage.GetData(), b->batchImage.GetSize()) != 0 &&
        m_logger->IsActive()) {
      m_logger->Add(u"VexaCommBackgroundSender::SerializeSave");
      m_logger->Add(u"\tError writing batch file: " + file);
      m_logger->Add(u"\tErrorCode: " + gcToWString(os_errno()));
    }
    // One record is four lines, namely number, last error, delete flag and image count, followed
    // by one line per image. A batch with 2 images takes 6 lines.
    AppendLine(index, gcToWString(b->batchNumber));
    AppendLine(index, gcToWString(b->lastError));
    AppendLine(index, b->deleteImages ? u"1" : u"0");
    AppendLine(index, gcToWString(static_cast<unsigned int>(b->imageFiles.size())));
    for (const std::u16string& image : b->imageFiles) AppendLine(index, image);
  }
  // Written after the batch files, so that the index does not name a new batch before its file has
  // been tried. An empty queue writes an empty index, which keeps finished batches from coming
  // back.
  if (WriteReplacing(FilePath(rejected ? kRejectedIndex : kSavedIndex), suffix, index.data(),
                     static_cast<unsigned int>(index.size())) != 0) {
    if (m_logger->IsActive()) {
      m_logger->Add("VexaCommBackgroundSender::SerializeSave failed");
      m_logger->Add("\tErrorCode: " + std::to_string(VEXACOMM_E_FILEOPEN));
    }
    return VEXACOMM_E_FILEOPEN;
  }
  return 0;
}

int VexaCommBackgroundSender::SerializeRestore(bool rejected) {
  CAutoCriticalSection guard(rejected ? m_rejectLock : m_queueLock, kVexacommbackgroundsenderFile, __LINE__);
  // Restored batches are appended to whatever the queue holds, so a second call would duplicate
  // them.
  std::deque<BatchInfo*>& queue = rejected ? m_rejectQueue : m_queue;
  CBinaryBuffer raw;
  int rc = ReadWhole(FilePath(rejected ? kRejectedIndex : kSavedIndex), raw);
  if (rc != 0) return rc;
  std::vector<std::u16string> lines;
  std::u16string line;
  // Reads two bytes per character; an odd byte at the end is ignored.
  for (unsigned int i = 0; i + 1 < raw.GetSize(); i += 2) {
    char16_t c = static_cast<char16_t>(raw.GetData()[i] | (raw.GetData()[i + 1] << 8));
    if (c == u'\n') {
      if (!line.empty() && line.back() == u'\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);

  auto logFailure = [&](int code, const std::u16string& file) {
    if (!m_logger->IsActive()) return;
    m_logger->Add("VexaCommBackgroundSender::SerializeRestore failed");
    m_logger->Add("\tErrorCode: " + std::to_string(code));
    if (!file.empty()) m_logger->Add(u"\tBatch file: " + file);
  };
  std::size_t at = 0;
  while (at < lines.size()) {
    int number = 0, count = 0;
    // A record that does not start with a number ends the loop with rc still 0, and the batches
    // read so far are kept.
    if (GenConvert(lines[at].c_str(), number) != 0) break;
    // The size test comes first, so lines[at + 3] is read only if it exists. With 9 lines and at =
    // 6, 10 > 9 stops the read.
    if (at + 4 > lines.size() || GenConvert(lines[at + 3].c_str(), count) != 0 || count < 0) {
      rc = VEXACOMM_E_FILEOPEN;
      break;
    }
    if (at + 4 + static_cast<std::size_t>(count) > lines.size()) {
      rc = VEXACOMM_E_FILEREAD;
      break;
    }
    std::unique_ptr<BatchInfo> b(new (std::nothrow) BatchInfo);
    if (!b) {
      rc = VEXACOMM_E_NOMEMORY;
      break;
    }
    b->batchNumber = number;
    b->lastError = gcToString(lines[at + 1]);
    b->deleteImages = lines[at + 2] == u"1";
    b->imageFiles.assign(lines.begin() + static_cast<long>(at) + 4,
                         lines.begin() + static_cast<long>(at) + 4 + count);
    // Advanced before the batch file is read, so the continue below moves on to the next record:
    // with at = 0 and 2 images, at becomes 6.
    at += 4 + static_cast<std::size_t>(count);
    // A batch whose file is gone is passed over; the ones after it are still read.
    const std::u16string file = BatchFile(number);
    if (int read = ReadWhole(file, b->batchImage)) {
      logFailure(read, file);
      continue;
    }
    queue.push_back(b.release());
  }
  if (rc != 0) logFailure(rc, std::u16string());
  return rc;
}

// ---- sending ----

int VexaCommBackgroundSender::SendCmd(const VexaCommMsg& request, VexaCommMsg& answer) {
  // Cleared for each exchange, so that Execute sees the flag of the last one only.
  m_answerUnreadable = false;
  int rc = 0;
  try {
    CBinaryBuffer buffer;
    std::vector<VexaCommPiece> pieces;
    rc = m_parser.Msg2Pieces(request, buffer, pieces);
    if (rc == 0 && m_socket->Write(pieces) != 0) rc = VEXACOMM_E_IO;
    if (rc == 0) {
      buffer.SetSize(0);
      if (m_socket->Read(buffer) != 0) rc = VEXACOMM_E_IO;
    }
    if (rc == 0) {
      answer.Reset();
      int machineId = 0;
      rc = m_parser.Bin2MsgSwap(buffer, answer, machineId);
      if (rc != 0) m_answerUnreadable = true;
    }
  } catch (const CSocketError&) {
    // Socket errors get the code that Execute treats as a lost connection; other errors keep their
    // own code.
    rc = VEXACOMM_E_EXCHANGE;
  } catch (const CError& e) {
    rc = e.GetErrorCode();
  }
  if (rc != 0 && m_logger->IsActive()) {
    m_logger->Add("VexaCommBackgroundSender::SendCmd failed");
    m_logger->Add("\tErrorCode: " + std::to_string(rc));
  }
  return rc;
}

void VexaCommBackgroundSender::Reconnect() {
  for (;;) {
    try {
      m_socket->Connect(m_fixedOptions.GetVrkHost().c_str(), m_fixedOptions.GetVrkService().c_str());
      m_connected = true;
      return;
    } catch (const CSocketError& e) {
      if (m_logger->IsActive()) m_logger->Add(e.ErrorAsString());
    }
    // On a stop request this returns with m_connected still false, so the caller must test
    // stopEvent itself. That works only while the event stays signalled after a wait.
    if (CEvent::Wait(stopEvent, kReconnectWaitMs)) return;
  }
}

void VexaCommBackgroundSender::CloseConnection() {
  m_connected = false;
  // Shutdown and Close have separate try blocks, so a failing Shutdown does not skip the Close.
  try {
    m_socket->Shutdown();
  } catch (const CSocketError&) {
  }
  try {
    m_socket->Close();
  } catch (const CSocketError&) {
  }
}

int VexaCommBackgroundSender::SendOneBatch(BatchInfo& batch) {
  // Images go first, one message each, and the first failure ends the call. No progress is kept:
  // if the second of 3 images fails on a lost connection, the retry starts again with the first.
  for (const std::u16string& image : batch.imageFiles) {
    VexaCommMsg request, answer;
    request.SetKey(MSGKEY_PD);
    m_client->AddIdentification(request);
    m_client->AddImagenumber(request, gcToString(AfterLastSeparator(image)));
    int rc = m_client->AddFileData(request, image.c_str());
    if (rc == 0) rc = SendCmd(request, answer);
    // A missing confirmation is not a connection error, so Execute rejects the batch instead of
    // sending it again.
    if (rc == 0 && !m_client->CheckForConfirmation(answer)) rc = VEXACOMM_E_NOTCONFIRMED;
    if (rc != 0) return rc;
  }
  VexaCommMsg request, answer;
  request.SetKey(MSGKEY_BD);
  m_client->AddIdentification(request);
  m_client->AddBatchnumber(request, batch.batchNumber);
  CBinaryBuffer image = batch.batchImage;
  m_client->AddFileData(request, image);
  int rc = SendCmd(request, answer);
  if (rc == 0 && !m_client->CheckForConfirmation(answer)) rc = VEXACOMM_E_NOTCONFIRMED;
  return rc;
}

unsigned long VexaCommBackgroundSender::Execute() {
  // The option is in seconds: the default 60 gives a wait of 60000 ms.
  const int interval = static_cast<int>(m_options.GetSendIntervall()) * 1000;
  for (;;) {
    // An insert does not wake this wait, so a batch put into an empty queue may lie there for up
    // to one interval. Once there are entries, they are sent without a pause.
    while (GetNumberOfQueueEntries() == 0)
      if (CEvent::Wait(stopEvent, interval)) return 0;
    if (!m_connected) Reconnect();
    if (CEvent::Wait(stopEvent, 0)) return 0;
    // Preset so that a failed connection check takes the lost-connection branch below, where batch
    // is still null and must not be used.
    int rc = VEXACOMM_E_EXCHANGE;
    BatchInfo* batch = nullptr;
    if (m_socket->CheckConnection()) {
      batch = GetBatchFromQueue();
      rc = SendOneBatch(*batch);
    }
    if (rc == 0) {
      if (batch->deleteImages)
        for (const std::u16string& image : batch->imageFiles) os_unlink(image.c_str());
      // The file goes before the index entry. If the process ends between the two, the restore
      // passes over the entry with no file, and the batch is not sent twice.
      os_unlink(BatchFile(batch->batchNumber).c_str());
      RemoveFirstBatchFromQueue();
      // Deleted only after it has left the queue, because a save started by another thread reads
      // every queued batch.
      delete batch;
      continue;
    }
    // A failed write or read is a lost connection too: the batch stays at the front and goes
    // again, images included, once the connection is back.
    if (rc == VEXACOMM_E_EXCHANGE || rc == VEXACOMM_E_IO) {
      if (m_logger->IsActive())
        m_logger->Add("VexaCommBackgroundSender::Execute: Connection to server lost.");
      CloseConnection();
      if (CEvent::Wait(stopEvent, 0)) return 0;
      continue;
    }
    if (m_logger->IsActive()) {
      m_logger->Add("VexaCommBackgroundSender::Execute: Send Batch failed.");
      m_logger->Add("\tErrorCode :" + std::to_string(rc));
    }
    // An answer that cannot be read leaves the stream out of step: the next exchange starts on
    // a new connection. The batch is rejected like a refused one, so the batches behind it go.
    if (m_answerUnreadable) CloseConnection();
    // Set before the insert, which writes it to the reject index.
    batch->lastError = std::to_string(rc);
    // Entered in the reject index before it leaves the send index, so a process ending in between
    // does not lose the batch.
    InsertRejectedBatchInQueue(batch);
    RemoveFirstBatchFromQueue();
  }
}

// ---- the client's side ----

void VexaCommClient::StartBackgroundSender() {
  // The send interval is not set here, so the default of 60 seconds applies.
  VexaCommBackgroundSenderOptions options;
  options.SetSerializePath(m_fixedOptions.GetSerializePath());
  options.SetPicturePath(m_fixedOptions.GetPicturePath());
  // The constructor restores the queues and makes the first connection attempt on the caller's
  // thread; the sending thread starts only afterwards.
  m_backgroundSender = new VexaCommBackgroundSender(*this, options);
  m_backgroundSender->StartThread();
}

void VexaCommClient::StoppBackgroundSender() {
  if (!m_backgroundSender) return;
  // The thread is stopped before the object is released, since Execute uses its members until it
  // returns. The argument reaches CThread as the int -1.
  m_backgroundSender->TerminateAndWaitForEnd(static_cast<unsigned long>(-1));
  m_backgroundSender->DeleteObject();
  m_backgroundSender = nullptr;
}

// Callers must not keep this pointer beyond StoppBackgroundSender, which releases the object.
VexaCommBackgroundSender* VexaCommClient::GetBackgroundSender() const { return m_backgroundSender; }

}  // namespace qel
