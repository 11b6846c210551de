/*
 * Accepts connections on one thread and serves each on a thread of its own, which reads a request,
 * has the callback answer it and writes the reply until the peer or the server ends it. The server
 * keeps an entry per connection that owns both thread and socket. A connection that ends by itself
 * marks itself terminated and raises an atomic counter; the accept loop sees the counter, finds
 * the entry and deletes it. Shutdown runs in a fixed order: accept loop, connections, listening
 * socket, locks.
 */
#include "vexacomm/vexacommserver.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>

#include "trelby/os.h"
#include "vexacomm/vexacommcodes.h"

namespace qel {

namespace {

const char* const kVexacommserverFile = "vexacommserver.cpp";
constexpr unsigned int kIdleCapacity = 262144;

// Shortens a message for the trace by cutting it at its first zero byte. Without one, find returns
// npos and substr keeps the whole head.
std::string Head(const std::vector<VexaCommPiece>& pieces) {
  std::string head = VexaCommWireHead(pieces, 99);
  return head.substr(0, head.find('\0'));
}

// Wraps the buffer as a single piece, so that received and sent messages are shortened by the same
// rule.
std::string Head(const CBinaryBuffer& buffer) {
  return Head(std::vector<VexaCommPiece>{{buffer.GetData(), buffer.GetSize()}});
}

// The text is handed over as a C string and so ends at its first zero byte.
void AddTextField(VexaCommMsg& msg, dfkey_t key, const std::string& text) {
  CBinaryBuffer data;
  data.Append(text.c_str());
  VexaCommDataField field;
  field.SetSwapped(key, data);
  msg.AddDataFieldSwap(field);
}

}  // namespace

ServerCallbackIF::~ServerCallbackIF() = default;

CServerThreadState::CServerThreadState(CThread* thread, CSocket* socket)
    : m_socket(socket), m_thread(thread) {}
// Frees nothing: this class only holds the two pointers, unlike the nested
// VexaCommServerThreadState, whose destructor ends the thread and deletes the socket.
CServerThreadState::~CServerThreadState() {}
CSocket* CServerThreadState::GetSocket() const { return m_socket; }
CThread* CServerThreadState::GetThread() const { return m_thread; }

// ---- VexaCommServerThreadState ----

VexaCommServer::VexaCommServerThreadState::VexaCommServerThreadState(VexaCommServerThread* thread,
                                                                     CSocket* socket)
    : m_thread(thread), m_socket(socket) {}

// Ends the connection this entry owns. The thread has to be finished before the socket is deleted,
// because its Execute selects, reads and writes on that same socket.
VexaCommServer::VexaCommServerThreadState::~VexaCommServerThreadState() {
  try {
    if (m_thread) {
      m_thread->TerminateAndWaitForEnd(-1);
      // The thread's destructor is protected, so it cannot be deleted directly from here.
      m_thread->DeleteObject();
      m_thread = nullptr;
    }
  } catch (...) {
    std::cerr << "VexaCommServerThreadState::~VexaCommServerThreadState():: Timeout possibly too short..."
              << std::endl;
  }
  if (m_socket) {
    try {
      delete m_socket;
      m_socket = nullptr;
    } catch (const CSocketError& e) {
      std::cerr << "CServerThreadState::~CServerThreadState() " << e.ErrorAsString() << std::endl;
    }
  }
}

VexaCommServer::VexaCommServerThreadState& VexaCommServer::VexaCommServerThreadState::operator=(
    const VexaCommServerThreadState& other) {
  m_thread = other.m_thread;
  m_socket = other.m_socket;
  return *this;
}

VexaCommServerThread* VexaCommServer::VexaCommServerThreadState::GetThread() const { return m_thread; }

// ---- VexaCommServer ----

VexaCommServer::VexaCommServer(const char* service, const char* address)
    : CThread(true),
      m_stopEvent(GetWaitForTerminationEvent()),
      m_listenLock(CCriticalSection::Create(kVexacommserverFile, __LINE__)),
      m_clientsLock(CCriticalSection::Create(kVexacommserverFile, __LINE__)),
      m_listenSocket(nullptr),
      m_stoppedThreads(0),
      m_lastClientPort(0),
      m_terminateRequested(false),
      m_callback(nullptr),
      m_port(0) {
  // A failure to set up the socket does not leave the constructor; callers recognise it by
  // GetPort() returning 0.
  try {
    m_listenSocket = new CSocket(true);
    m_port = m_listenSocket->Bind(service, address);
    m_listenSocket->Listen(1);
  } catch (const CSocketError& e) {
    // Needed when Bind succeeded and Listen failed, since m_port then already holds the bound
    // port.
    m_port = 0;
    std::cerr << "VexaCommServer::VexaCommServer: Could not initialize listen socket" << std::endl
              << "\tErrorCode: " << e.ErrorAsString() << std::endl;
  }
}

VexaCommServer::~VexaCommServer() {
  // Must come before the locks are destroyed, as stopping the clients and closing the listening
  // socket both take them.
  TerminateAndWaitForEnd(static_cast<unsigned long>(-1));
  CCriticalSection::Destroy(m_listenLock, kVexacommserverFile, __LINE__);
  CCriticalSection::Destroy(m_clientsLock, kVexacommserverFile, __LINE__);
}

// The server does not own the callback, which has to stay valid while connections run. Users load
// the pointer once into a local before testing and calling it, so a concurrent change cannot slip
// between the two. Connections already open keep the picture directory they asked for at their
// start.
void VexaCommServer::SetServerCallbackIF(ServerCallbackIF* callback) { m_callback = callback; }
ServerCallbackIF* VexaCommServer::GetServerCallbackIF() const { return m_callback; }
// Only sets a flag. The accept loop notices it at its next check, normally within one 125 ms poll,
// and connections are not affected until StoppAllThreads.
void VexaCommServer::Terminate() { m_terminateRequested = true; }
bool VexaCommServer::IsTerminated() const { return m_terminateRequested || CThread::IsTerminated(); }
unsigned short VexaCommServer::GetPort() const { return m_port; }
const char* VexaCommServer::GetThreadClassName() const { return "VexaCommServer"; }
bool VexaCommServer::DeleteObject() { return CThread::DeleteObject(); }
// Called from a connection's own thread while the accept thread may be decrementing, hence the
// atomic counter instead of m_clientsLock.
void VexaCommServer::IncStoppedThreads() { ++m_stoppedThreads; }
void VexaCommServer::DecStoppedThreads() { --m_stoppedThreads; }

// Counts entries, including ended connections not yet reaped; Execute therefore reaps before it
// compares the count with the limit.
int VexaCommServer::GetClientCount() const {
  CAutoCriticalSection guard(m_clientsLock, kVexacommserverFile, __LINE__);
  return static_cast<int>(m_clients.size());
}

// May be called repeatedly, as the destructor calls it again after an explicit stop: the client
// list is then empty and the listening socket null.
bool VexaCommServer::TerminateAndWaitForEnd(unsigned long milliseconds) {
  Terminate();
  // The accept loop is stopped before the clients and the listening socket go, so that it
  // neither adds a client to a list being emptied nor polls a handle being closed.
  bool ended = CThread::TerminateAndWaitForEnd(static_cast<int>(milliseconds));
  StoppAllThreads();
  CAutoCriticalSection guard(m_listenLock, kVexacommserverFile, __LINE__);
  // If the accept loop did not end in time it may still be using the socket, so the socket is kept
  // and a later call can delete it.
  if (m_listenSocket && ended) {
    try {
      delete m_listenSocket;
    } catch (...) {
    }
    m_listenSocket = nullptr;
  }
  return ended;
}

// Deletes every entry, waiting for each thread while m_clientsLock is held. Connection threads,
// including the application's ProcessMessage, must therefore not need this lock in order to
// finish.
void VexaCommServer::StoppAllThreads() {
  CAutoCriticalSection guard(m_clientsLock, kVexacommserverFile, __LINE__);
  while (!m_clients.empty()) {
    VexaCommServerThreadState* entry = m_clients.front();
    m_clients.pop_front();
    delete entry;
    os_sleep(1);
  }
  // Threads that ended by themselves were counted, but their entries are gone now, so a leftover
  // count would send RemoveStoppedThread looking for them.
  m_stoppedThreads = 0;
}

// The counter tells how many connections have ended and the list scan finds which. With a count of
// 0 the call costs only the lock.
void VexaCommServer::RemoveStoppedThread() {
  CAutoCriticalSection guard(m_clientsLock, kVexacommserverFile, __LINE__);
  while (m_stoppedThreads > 0) {
    VexaCommServerThreadState* found = nullptr;
    for (VexaCommServerThreadState* entry : m_clients) {
      if (entry->GetThread() && entry->GetThread()->IsTerminated()) {
        found = entry;
        break;
      }
    }
    // Returns instead of looping, because the counter is still above 0 and the same scan would
    // repeat under the lock.
    if (!found) {
      std::cerr << "RemoveStoppedThread() THREAD NOT FOUND##########################################...\n";
      return;
    }
    m_clients.remove(found);
    // The thread raised the counter shortly before returning from Execute, so this delete may
    // still have to wait a moment for it.
    delete found;
    DecStoppedThreads();
  }
}

// Reaping comes before the lock is taken, since RemoveStoppedThread takes the same lock itself.
void VexaCommServer::PrintState() {
  while (m_stoppedThreads > 0) RemoveStoppedThread();
  std::cout << "Server state..." << std::endl;
  CAutoCriticalSection guard(m_clientsLock, kVexacommserverFile, __LINE__);
  std::cout << "   currently " << m_clients.size() << " connected client(s)." << std::endl;
  for (VexaCommServerThreadState* entry : m_clients)
    if (entry->GetThread()) entry->GetThread()->Print();
}

unsigned long VexaCommServer::Execute() {
  // Without a listening socket there is nothing to poll, so the thread just sleeps until the stop
  // event is set.
  if (!m_listenSocket || m_port == 0) {
    CEvent::Wait(m_stopEvent, -1);
    return 0;
  }
  while (!IsTerminated()) {
    try {
      // Accept only once a client knocks, so that each quiet 125 ms still reaps and looks at
      // the stop request.
      CSocket* client = nullptr;
      if (m_listenSocket->Select(125, true) != 0) client = m_listenSocket->Accept(0, m_stopEvent);
      if (IsTerminated()) {
        // A client accepted while the stop was being requested has no entry yet, so it is closed
        // here; StoppAllThreads would not find it.
        delete client;
        return 0;
      }
      if (client) {
        m_lastClientAddress = m_listenSocket->GetLastAcceptedClientAddress();
        m_lastClientPort = m_listenSocket->GetLastAcceptedClientPort();
        // Ended connections are reaped first, so the limit counts live ones only.
        RemoveStoppedThread();
        // With 63 connections the new client becomes the 64th and is served; with 64 it is refused
        // by closing its socket, without any reply message.
        if (GetClientCount() >= kMaxClients) {
          if (ServerCallbackIF* cb = m_callback)
            cb->Trace(("VexaCommServer::Execute: too many clients, refused " + m_lastClientAddress + "@" +
                       std::to_string(m_lastClientPort))
                          .c_str(),
                      2);
          delete client;
        } else {
          auto* thread = new VexaCommServerThread(this, m_lastClientAddress, m_lastClientPort, client);
          thread->StartThread();
          CAutoCriticalSection guard(m_clientsLock, kVexacommserverFile, __LINE__);
          // From here the entry owns both thread and socket, and deleting it is what ends the
          // connection and frees them.
          m_clients.push_back(new VexaCommServerThreadState(thread, client));
        }
      }
    } catch (const CSocketError& e) {
      // An error on one connection attempt is reported and the loop goes on, so it does not stop
      // the server.
      std::cerr << "VexaCommServer::Execute:: " << e.ErrorAsString() << std::endl;
    } catch (...) {
    }
    // Every pass reaps, not only one that brought a client, so ended connections do not linger.
    try {
      RemoveStoppedThread();
    } catch (...) {
      std::cerr << "Exception in VexaCommServer::Execute:: RemoveStoppedThread()";
    }
  }
  return 0;
}

// ---- VexaCommServerThread ----

VexaCommServerThread::VexaCommServerThread(VexaCommServer* server, const std::string& clientAddress,
                                           int clientPort, CSocket* socket)
    : CThread(true),
      m_socket(socket),
      m_stopEvent(GetWaitForTerminationEvent()),
      m_connectTime(std::time(nullptr)),
      m_server(server),
      m_clientAddress(clientAddress),
      m_clientPort(clientPort),
      m_threadNumber(os_tid()) {
  if (ServerCallbackIF* cb = m_server->GetServerCallbackIF()) {
    cb->Trace(("Thread[" + std::to_string(m_threadNumber) + "] for client " + m_clientAddress + "@" +
               std::to_string(m_clientPort) + " started")
                  .c_str(),
              4);
    // Asked once per connection, before the thread starts, so the parser knows the directory
    // before it decodes the first request.
    std::u16string dir = cb->QueryPictureDir();
    m_parser.SetPictureDir(dir.c_str());
  }
}

VexaCommServerThread::~VexaCommServerThread() {
  // Reads the callback through m_server, so the server has to outlive its connection threads; it
  // ensures this by deleting all entries during its own shutdown.
  if (ServerCallbackIF* cb = m_server->GetServerCallbackIF())
    cb->Trace(("Thread[" + std::to_string(m_threadNumber) + "] for client " + m_clientAddress + "@" +
               std::to_string(m_clientPort) + " stopped")
                  .c_str(),
              4);
}

// A wait of 0 merely tests the event, so this can be called from the connection's thread as well
// as from the server's scan.
bool VexaCommServerThread::IsTerminated() const { return CEvent::Wait(m_stopEvent, 0); }

const char* VexaCommServerThread::GetThreadClassName() const { return "VexaCommServerThread"; }

void VexaCommServerThread::Print() const {
  std::cout << "Thread " << std::setw(4) << m_threadNumber << (IsTerminated() ? " [failure]" : " [running]")
            << std::endl;
  std::tm local{};
  localtime_r(&m_connectTime, &local);
  char when[64] = {};
  asctime_r(&local, when);
  // No endl is needed, because the text from asctime_r already ends with a newline.
  std::cout << "  From: " << std::setw(14) << m_clientAddress << "  Port: " << std::setw(4) << m_clientPort
            << "  Connect at " << when;
}

// Serves requests one after another on this connection. Leaving the loop through an error runs the
// cleanup at the end, whereas a requested stop returns directly: the code that requested it is
// already disposing of the entry, so the connection is not counted as stopped.
unsigned long VexaCommServerThread::Execute() {
  const std::string peer = m_clientAddress + "@" + std::to_string(m_clientPort) + "] ";
  const std::string recvPrefix = "Recv[" + peer;
  const std::string sendPrefix = "Send[" + peer;
  CBinaryBuffer buffer;
  int machineId = 0;
  auto trace = [this](const std::string& text, int level) {
    if (ServerCallbackIF* cb = m_server->GetServerCallbackIF()) cb->Trace(text.c_str(), level);
  };
  try {
    for (;;) {
      if (IsTerminated()) return 0;
      // The 500 ms limit bounds how long an idle connection takes to notice a stop request; a
      // result of 0 just means nothing arrived.
      int rc = m_socket->Select(500, true);
      if (rc == 0) continue;
      if (rc < 0) {
        trace("VexaCommServerThread::Execute () Select failed", 4);
        break;
      }
      if (IsTerminated()) return 0;
      trace("VexaCommServerThread::Execute (): ", 4);
      m_socket->Read(buffer);
      trace(recvPrefix + Head(buffer), 0);
      VexaCommMsg request;
      VexaCommMsg reply;
      rc = m_parser.Bin2MsgSwap(buffer, request, machineId);
      const char* errorText = nullptr;
      switch (rc) {
        case VEXACOMM_OK: {
          ServerCallbackIF* cb = m_server->GetServerCallbackIF();
          // Even a correctly decoded request ends in an error reply if no callback is set or the
          // callback returns nonzero.
          if (!cb || cb->ProcessMessage(request, reply) != 0) errorText = "0:internal error";
          break;
        }
        case VEXACOMM_E_PICTCREATE:
        case VEXACOMM_E_PICTWRITE:
        case VEXACOMM_E_TMPNAME:
          errorText = "0: write picture data";
          break;
        case VEXACOMM_E_PARSE:
          errorText = "0:failed to parse message";
          break;
        case VEXACOMM_E_MSGKEY:
          errorText = "1:unknown message key";
          break;
        default:
          errorText = "0:internal error";
          break;
      }
      // A request that was not handled leaves nobody to own the pictures spooled for it.
      if (rc != VEXACOMM_OK) VexaCommParser::RemoveSpooledPictures(request);
      if (errorText) {
        AddTextField(reply, DFKEY_EC, errorText);
        // An error reply has the key MSGKEY_NC and carries the error text in DFKEY_EC and the key
        // of the refused request in DFKEY_ST.
        reply.SetKey(MSGKEY_NC);
        // The key of a request refused before it was read is taken from its first two bytes.
        std::string key = request.GetKey() ? VexaCommMsg::Key2String(request.GetKey())
                                           : std::string(reinterpret_cast<const char*>(buffer.GetData()),
                                                         std::min<unsigned>(buffer.GetSize(), 2));
        AddTextField(reply, DFKEY_ST, key);
      }
      // Request and buffer can be given up only now, as the error branch above still takes the key
      // from one of them. The buffer is reused to encode the reply.
      request.Reset();
      // Keeps one large request from holding its memory for the rest of the connection: after
      // 5,000,000 bytes the capacity becomes 262144, after 1,000 bytes it becomes 1,000.
      buffer.SetCapacity(std::min(buffer.GetSize(), kIdleCapacity), false);
      buffer.SetSize(0);
      // The pieces point into the reply's fields, which live until the write is done.
      std::vector<VexaCommPiece> pieces;
      // Declared outside the branch below because the pieces may point into its fields until the
      // write is done.
      VexaCommMsg refusal;
      if (m_parser.Msg2Pieces(reply, buffer, pieces) != 0) {
        // A reply the codec refuses must not go out half-checked: the client gets a refusal.
        refusal.SetKey(MSGKEY_NC);
        AddTextField(refusal, DFKEY_EC, "0:internal error");
        m_parser.Msg2Pieces(refusal, buffer, pieces);
      }
      trace(sendPrefix + Head(pieces), 0);
      if (IsTerminated()) return 0;
      m_socket->Write(pieces);
      reply.Reset();
    }
  } catch (const CSocketError& e) {
    trace("CVexaServerThread::Execute: failed " + e.ErrorAsString(), 2);
  } catch (...) {
    trace("CVexaServerThread::Execute: Catch an unspecified failure ", 2);
  }
  // Marking the thread terminated must precede the count, because RemoveStoppedThread reacts to
  // the count by searching for a thread whose IsTerminated() is true.
  Terminate();
  // Ends the traffic with the peer right away; the socket object itself is deleted later by the
  // entry that owns it.
  m_socket->Shutdown();
  m_server->IncStoppedThreads();
  return 0;
}

}  // namespace qel
