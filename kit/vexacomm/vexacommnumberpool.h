// Batch, image and order numbers fetched from the order server ahead of need, topped up by a
// thread of their own and kept in a file across restarts.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "trelby/criticalsection.h"
#include "trelby/event.h"
#include "vexacomm/cthread.h"
#include "vexacomm/vexacommapi.h"

namespace qel {

class VexaCommClient;
class VexaCommNumberPool;

// Settings of a pool. A size of 0 turns off the refill for that kind of number, and image and
// order numbers are then requested from the server when a caller needs one.
class VEXACOMM_API VexaCommNumberPoolOptions {
 public:
  VexaCommNumberPoolOptions();
  VexaCommNumberPoolOptions(const VexaCommNumberPoolOptions& other);
  VexaCommNumberPoolOptions& operator=(const VexaCommNumberPoolOptions& other);
  bool operator==(const VexaCommNumberPoolOptions& other) const;
  bool operator!=(const VexaCommNumberPoolOptions& other) const;

  int GetSizeBN() const { return m_SizeBN; }
  void SetSizeBN(int v) { m_SizeBN = v; }
  int GetSizeIN() const { return m_SizeIN; }
  void SetSizeIN(int v) { m_SizeIN = v; }
  int GetSizeON() const { return m_SizeON; }
  void SetSizeON(int v) { m_SizeON = v; }
  int GetRefillOn() const { return m_RefillOn; }
  void SetRefillOn(int v) { m_RefillOn = v; }
  const std::u16string& GetSerializePath() const { return m_SerializePath; }
  void SetSerializePath(const std::u16string& v) { m_SerializePath = v; }

 private:
  int m_SizeBN;
  int m_SizeIN;
  int m_SizeON;
  // Percentage of the size below which a refill starts. The initial -1 works out to a mark of 1,
  // so a queue is then refilled when it is empty.
  int m_RefillOn;
  std::u16string m_SerializePath;
};

// Checks the queues at intervals and requests what is missing through the pool's client. It holds
// a reference to the pool, which must therefore outlive it.
class VEXACOMM_API VexaCommNumberPoolThread : public CThread {
 public:
  explicit VexaCommNumberPoolThread(VexaCommNumberPool& pool);
  const char* GetThreadClassName() const override;

 protected:
  // Protected, so that the thread object cannot be deleted directly or placed on the stack.
  ~VexaCommNumberPoolThread() override;
  unsigned long Execute() override;

 private:
  CEvent::_handle_t stopEvent;
  VexaCommNumberPool& m_pool;
};

class VEXACOMM_API VexaCommNumberPool {
 public:
  VexaCommNumberPool(VexaCommClient& client, VexaCommNumberPoolOptions options);
  ~VexaCommNumberPool();
  // A copy would share the lock and the thread and destroy both twice.
  VexaCommNumberPool(const VexaCommNumberPool&) = delete;
  VexaCommNumberPool& operator=(const VexaCommNumberPool&) = delete;

  int GetNewBatchNumber(int& number);
  int GetNewImageNumber(std::string& number);
  int GetNewOrderNumber(std::string& number);
  int RecycleBatchNumber(int number);
  int RecycleImageNumber(const std::string& number);
  int RecycleOrderNumber(const std::string& number);
  void pushBatchNumber(int number);
  void pushBatchNumber(std::vector<int>& numbers);
  void pushImageNumber(std::string number);
  void pushImageNumber(std::vector<std::string>& numbers);
  void pushOrderNumber(std::string number);
  void pushOrderNumber(std::vector<std::string>& numbers);
  int BatchNumbersInPool() const;
  int ImageNumbersInPool() const;
  int OrderNumbersInPool() const;
  const VexaCommNumberPoolOptions& GetOptions() const;
  void SetOptions(const VexaCommNumberPoolOptions& options);
  VexaCommNumberPoolThread* GetvexaCommNumberPoolThread() const;
  void SetvexaCommNumberPoolThread(VexaCommNumberPoolThread* thread);
  VexaCommClient& GetClient() const { return m_client; }
  std::u16string GetFileName() const;

 private:
  // The pops return 0 or an empty string when the queue is empty or the file cannot be written.
  int popBatchNumber();
  std::string popImageNumber();
  std::string popOrderNumber();
  int SerializeSave();
  int SerializeRestore();
  template <class T>
  T Pop(std::deque<T>& list, const T& none);
  template <class T>
  int Recycle(std::deque<T>& list, const T& number);
  // pop and ask are member pointers, which lets image and order numbers share one retry loop.
  int Take(std::string& out, int size, std::string (VexaCommNumberPool::*pop)(),
           int (VexaCommClient::*ask)(std::string&), int failure);

  VexaCommClient& m_client;
  // Guards the three queues and the pool file; the options and the thread pointer are read and set
  // without it.
  CCriticalSection::_handle_t m_lock;
  std::deque<int> m_batchNumbers;
  std::deque<std::string> m_imageNumbers;
  std::deque<std::string> m_orderNumbers;
  VexaCommNumberPoolOptions m_options;
  // Null if the thread could not be created; otherwise the destructor ends it and releases it.
  VexaCommNumberPoolThread* m_thread;
};

}  // namespace qel
