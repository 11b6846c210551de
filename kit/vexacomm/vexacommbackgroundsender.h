// Delivers queued batches to the order server from a thread of its own, over a connection of
// its own; the queue and the queue of refused batches survive a restart in files.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "trelby/binarybuffer.h"
#include "trelby/criticalsection.h"
#include "trelby/event.h"
#include "trelby/logif.h"
#include "vexacomm/csocket.h"
#include "vexacomm/cthread.h"
#include "vexacomm/vexacommapi.h"
#include "vexacomm/vexacommclientoptions.h"
#include "vexacomm/vexacommmsg.h"
#include "vexacomm/vexacommparser.h"

namespace qel {

class VexaCommClient;

class VEXACOMM_API VexaCommBackgroundSenderOptions {
 public:
  VexaCommBackgroundSenderOptions();
  VexaCommBackgroundSenderOptions(const VexaCommBackgroundSenderOptions& other);
  VexaCommBackgroundSenderOptions& operator=(const VexaCommBackgroundSenderOptions& other);
  bool operator==(const VexaCommBackgroundSenderOptions& other) const;
  bool operator!=(const VexaCommBackgroundSenderOptions& other) const;

  const std::u16string& GetSerializePath() const { return m_SerializePath; }
  void SetSerializePath(const std::u16string& v) { m_SerializePath = v; }
  unsigned int GetSendIntervall() const { return m_SendIntervall; }
  void SetSendIntervall(unsigned int seconds) { m_SendIntervall = seconds; }
  const std::u16string& GetPicturePath() const { return m_PicturePath; }
  void SetPicturePath(const std::u16string& v) { m_PicturePath = v; }

 private:
  std::u16string m_SerializePath;
  unsigned int m_SendIntervall;
  std::u16string m_PicturePath;
};

class VEXACOMM_API VexaCommBackgroundSender : public CThread {
 public:
  struct VEXACOMM_API BatchInfo {
    int batchNumber = 0;
    std::vector<std::u16string> imageFiles;
    CBinaryBuffer batchImage;
    bool deleteImages = false;
    std::string lastError = "<none>";
  };

  static constexpr const char16_t* kSavedIndex = u"VexaCommBkgSender_SavedBatches.ser";
  static constexpr const char16_t* kRejectedIndex = u"VexaCommBkgSender_RejectedBatches.ser";

  VexaCommBackgroundSender(VexaCommClient& client, const VexaCommBackgroundSenderOptions& options);

  // Stops the thread and frees the queues in memory; their files keep the last saved state.
  bool TerminateAndWaitForEnd(unsigned long milliseconds);
  // Takes ownership.
  void InsertBatchInQueue(BatchInfo* batch);
  int SendCmd(const VexaCommMsg& request, VexaCommMsg& answer);
  void Reconnect();
  void RemoveFirstBatchFromQueue();
  const VexaCommBackgroundSenderOptions& GetOptions() const;
  const char* GetThreadClassName() const override;
  int GetNumberOfQueueEntries() const;
  int GetNumberOfRejectQueueEntries() const;
  // Batch numbers and last errors of the reject queue, front first.
  std::vector<std::pair<int, std::string>> GetRejectedBatches() const;

 protected:
  ~VexaCommBackgroundSender() override;
  unsigned long Execute() override;

 private:
  BatchInfo* GetBatchFromQueue();
  BatchInfo* GetRejectedBatchFromQueue();
  void InsertRejectedBatchInQueue(BatchInfo* batch);
  int SerializeSave(bool rejected);
  int SerializeRestore(bool rejected);
  int SendOneBatch(BatchInfo& batch);
  void CloseConnection();
  void FreeAll();
  std::u16string FilePath(const std::u16string& name) const;
  std::u16string BatchFile(int batchNumber) const;

  std::deque<BatchInfo*> m_queue;
  CCriticalSection::_handle_t m_queueLock;
  CEvent::_handle_t stopEvent;
  VexaCommClientFixedOptions m_fixedOptions;
  VexaCommClient* m_client;
  CLogIF* m_logger;
  VexaCommParser m_parser;
  bool m_connected;
  std::deque<BatchInfo*> m_rejectQueue;
  CCriticalSection::_handle_t m_rejectLock;
  VexaCommBackgroundSenderOptions m_options;
  CSocket* m_socket;
  // Set by SendCmd when the answer could not be decoded: the stream is then out of step, which
  // says nothing about the batch.
  bool m_answerUnreadable;
};

}  // namespace qel
