// Java native methods of the classes velmora.kit.Vexa and velmora.kit.Trelby. The bindings hold a
// record engine and a client of their own; results other than the code go to static fields of the
// calling class.
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "java/jnisupport.h"
#include "trelby/error.h"
#include "trelby/logringfile.h"
#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexacomm/vexacommclient.h"
#include "vexacomm/vexacommclientoptions.h"
#include "vexadriver/driver/vexadriver.h"
#include "vexadriver/storage/vexastorage_file.h"
#include "vexadriver/storage/vexastorage_textfile.h"
#include "vexadriver/storage/vexastorage_xmlfile.h"
#include "vexazyk/zykatty.h"
#include "vexazyk/zykcomm.h"
#include "vexazyk/zykrecords.h"

using namespace qel;
using qel::jni::Text16;
using qel::jni::Text8;

namespace {

// Built in this order at load and torn down in reverse, so a client still held goes before the
// record engine it works on.
std::unique_ptr<VexaDriver> g_engine;
// The four option sets live apart from the engine and the client. The setters below fill them,
// Init passes them to the two Create calls, and a reset leaves them alone, so a later start can
// reuse the last values.
VexaDriverFixedOptions g_engineFixed;
VexaDriverVariableOptions g_engineVariable;
std::unique_ptr<VexaCommClient> g_client;
VexaCommClientFixedOptions g_clientFixed;
VexaCommClientVariableOptions g_clientVariable;

// Java holds native pointers as int numbers, and this table translates both ways. Records and
// selectors share it, so a number says nothing about which of the two it stands for.
jni::HandleTable g_handles;

// Failures that are not the kit's own: Java-interface lookups, allocations, foreign exceptions.
constexpr int kForeignFailure = 1030;
// Two codes let Java tell a kit that was never started from one that was started without a client,
// as dllInit does when its flag is false.
constexpr int kNoEngine = 10222;
constexpr int kNoClient = 10223;

// Turns UTF-16 into UTF-8. A surrogate pair becomes one code point, and a surrogate without its
// partner becomes U+FFFD, so the output stays valid UTF-8 for damaged input as well.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The bound on i + 1 comes before the read of the next unit, so a high surrogate at the very
    // end counts as unpaired. For D83D DE00 the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600, and ++i
    // steps over the second half.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes carry 5 + 6 bits: U+00E9 gives C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4 + 6 + 6 bits: U+20AC gives E2 82 AC, and the replacement U+FFFD gives
      // EF BF BD.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Four bytes carry 3 + 6 + 6 + 6 bits: U+1F600 gives F0 9F 98 80. Only joined pairs get
      // here, as a single unit is below 0x10000.
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The debugger channel of the bindings: silent unless the environment asks for standard error.
void DebugOutput(const std::u16string& text) {
  // The environment is read once, at the first call, and the answer is kept for the life of the
  // process; setting the variable later has no effect.
  static const bool toStderr = [] {
    const char* value = std::getenv("VELMORA_KIT_DEBUG_OUTPUT");
    return value && std::strcmp(value, "stderr") == 0;
  }();
  if (!toStderr) return;
  std::string line = Utf8(text);
  // Kit errors may come without a line end and a shortened trace loses its own, so one is added
  // only where it is missing.
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Flushing after each line keeps the trace complete up to the last call if the process dies.
  std::fflush(stderr);
}

// Widens byte by byte without decoding, which is right for ASCII only. The callers pass function
// names and decimal numbers, and both fit.
std::u16string Wide(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }

// The closing trace fits the fixed buffer of 1024 16-bit units, terminator included.
void EndTrace(const char* name, int code) {
  std::u16string line = u"end " + Wide(name) + u", errorCode=" + Wide(std::to_string(code).c_str()) + u" \n";
  // 1023 units plus the terminator make 1024. The cut takes the tail, including the code and the
  // line feed, and DebugOutput puts a line feed back.
  if (line.size() > 1023) line.resize(1023);
  DebugOutput(line);
}

// Since this never returns, Engine, Client and Check can go on after it as if the tested condition
// held.
[[noreturn]] void Raise(int code, const char* text, int line) {
  throw CError("zykjava.cpp", line, code, text);
}
// A macro, because __LINE__ must expand at the place of the failure; inside a function it would
// give the same line for each error.
#define RAISE(code, text) Raise((code), (text), __LINE__)

// Zero is success and any other value, negative ones included, becomes a CError with that same
// code. What follows a CHECK therefore runs only after success.
void Check(int code, const char* text, int line) {
  if (code != 0) Raise(code, text, line);
}
#define CHECK(call, text) Check((call), (text), __LINE__)

// Decides what Java sees of a thrown error. Kit passes on the code inside a CError, while Foreign
// turns each exception into 1030. A code the body returns normally goes through unchanged in both
// modes.
enum class Mode { Kit, Foreign };

// No C++ exception may travel into the Java virtual machine, so each native body runs inside this.
// With no engine, for example, Engine() throws 10222: Java gets 10222 in Kit mode and 1030 in
// Foreign mode.
template <class Body>
int Guarded(Mode mode, Body&& body) {
  try {
    return body();
  } catch (const CError& e) {
    // Leaves before the debug output, so in this mode the text of the error is not traced, only
    // the code in the closing line.
    if (mode == Mode::Foreign) return kForeignFailure;
    DebugOutput(gcToWString(e.ToString()));
    return e.GetErrorCode();
  } catch (...) {
    // Catches what is not a CError, such as the std::bad_alloc thrown when Java could not create
    // an object.
    return kForeignFailure;
  }
}

// The frame of every traced method: opening trace, guarded body, closing trace with the code.
template <class Body>
int Frame(const char* name, Mode mode, Body&& body) {
  // The name is the __func__ of the exported function, so a trace line starts like "beg
  // Java_velmora_kit_Vexa_dllReset". Guarded swallows the exceptions of the body, so the closing
  // line is reached after a failure too.
  DebugOutput(u"beg " + Wide(name) + u" \n");
  const int code = Guarded(mode, body);
  EndTrace(name, code);
  return code;
}

// The gate to the engine: methods call it before they touch g_engine, and a missing engine ends
// the call with 10222 instead of a null dereference.
VexaDriver& Engine() {
  if (!g_engine) RAISE(kNoEngine, "");
  return *g_engine;
}

// Engine() runs first, so a kit that is not started reports 10222 and 10223 is left for the
// missing client. Once this has returned, g_engine is known to be set, and callers rely on that
// when they write *g_engine directly.
VexaCommClient& Client() {
  Engine();
  if (!g_client) RAISE(kNoClient, "");
  return *g_client;
}

// The cast from the table's pointer checks no type. A record number must go through H and a
// selector number through S.
_HVEXA* H(jint value) { return static_cast<_HVEXA*>(g_handles.FromJava(value)); }
_HSELECTOR* S(jint value) { return static_cast<_HSELECTOR*>(g_handles.FromJava(value)); }

// A Java class without the field leaves a pending error behind; the caller gets the code instead.
jclass ClassOf(JNIEnv* env, jobject object) {
  // A null object skips the call into Java and ends in the same failure as a lookup without a
  // result.
  jclass cls = object ? env->GetObjectClass(object) : nullptr;
  if (!cls) {
    // Most JNI calls are not allowed while a Java exception is pending, and Java would see it on
    // return besides the code, so it is cleared first. Clearing when none is pending does nothing.
    env->ExceptionClear();
    RAISE(kForeignFailure, "env->GetObjectClass() failed");
  }
  return cls;
}

// The signature has to match the declared type of the field exactly: "I" finds an int field and
// not a long one.
jfieldID StaticField(JNIEnv* env, jclass cls, const char* name, const char* signature) {
  jfieldID id = env->GetStaticFieldID(cls, name, signature);
  if (!id) {
    env->ExceptionClear();
    RAISE(kForeignFailure, "env->GetStaticFieldID() failed");
  }
  return id;
}

// The target is a static field, shared by all objects of the class. The next call that writes it
// replaces the value, so Java has to read it before calling again.
void OutInt(JNIEnv* env, jobject self, const char* field, jint value) {
  jclass cls = ClassOf(env, self);
  env->SetStaticIntField(cls, StaticField(env, cls, field, "I"), value);
}

// The pointer gets its number here, and that number is what H or S turns back into the pointer on
// later calls.
void OutHandle(JNIEnv* env, jobject self, const void* handle) {
  OutInt(env, self, "m_outHandle", g_handles.ToJava(handle));
}

void OutBool(JNIEnv* env, jobject self, bool value) {
  jclass cls = ClassOf(env, self);
  env->SetStaticBooleanField(cls, StaticField(env, cls, "m_outBool", "Z"), value ? JNI_TRUE : JNI_FALSE);
}

void OutObject(JNIEnv* env, jobject self, const char* field, const char* signature, jobject value) {
  // Null means that Java could not create the string or array. The throw comes before the lookup,
  // so the field keeps its old value and Guarded answers 1030.
  if (!value) throw std::bad_alloc();
  jclass cls = ClassOf(env, self);
  env->SetStaticObjectField(cls, StaticField(env, cls, field, signature), value);
}

void OutString(JNIEnv* env, jobject self, const std::u16string& text) {
  OutObject(env, self, "m_outString", "Ljava/lang/String;", jni::NewString16(env, text.c_str()));
}

void OutInts(JNIEnv* env, jobject self, const char* field, const std::vector<jint>& values) {
  OutObject(env, self, field, "[I", jni::NewIntArray(env, values));
}

// Keeps the order of the list, so element i in Java is record i of the native result.
void OutHandles(JNIEnv* env, jobject self, const std::vector<_HVEXA*>& handles) {
  std::vector<jint> values;
  values.reserve(handles.size());
  for (const _HVEXA* h : handles) values.push_back(g_handles.ToJava(h));
  OutInts(env, self, "m_outHandleList", values);
}

// The value of a boxed integer, or false when the object is null.
bool IntegerValue(JNIEnv* env, jobject boxed, int& value) {
  // A null box is no error: it means "not given", and value keeps what the caller put there.
  if (!boxed) return false;
  jclass cls = ClassOf(env, boxed);
  // The method is looked up by name on the object's own class, so any object with a public
  // intValue() works, a Long as well as an Integer.
  jmethodID method = env->GetMethodID(cls, "intValue", "()I");
  if (!method) {
    env->ExceptionClear();
    RAISE(kForeignFailure, "env->GetMethodID() failed");
  }
  value = env->CallIntMethod(boxed, method);
  // The Java method may have thrown, and its return value is then meaningless. The exception is
  // cleared and reported as code 1030.
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    RAISE(kForeignFailure, "intValue() failed");
  }
  return true;
}

// Builds the engine and, if asked, the client from the stored options, so the option setters have
// to run before it. It leaves by exception on failure and may then have g_engine set already;
// dllInit does the cleaning up.
jint Init(bool withClient) {
  // The value -1 is reserved for this refusal, as dllInit uses it to tell a running instance from
  // a failed start.
  if (g_engine || g_client) RAISE(-1, "Must call Reset() first. \n");
  CLog_RingFile engineLog, clientLog, trafficLog;
  // The folder and name are joined with a slash: "logs" gives "logs/VexaDriver.txt". All three
  // names are set before anything is built, without regard to withClient, so a log failure leaves
  // with 40002 while both globals are still empty.
  const std::u16string& prot = g_engineFixed.GetProtPath();
  for (auto [log, name] : {std::pair<CLog_RingFile*, const char16_t*>{&engineLog, u"/VexaDriver.txt"},
                           {&clientLog, u"/VexaComm.txt"},
                           {&trafficLog, u"/VexaTraffic.txt"}})
    if (log->SetFilename((prot + name).c_str(), true) != 0) RAISE(40002, "");
  int code = 0;
  // The unique_ptr takes the object before the code is looked at, so an engine that comes back
  // together with an error is freed when RAISE throws.
  std::unique_ptr<VexaDriver> engine(VexaDriver::Create(g_engineFixed, g_engineVariable, engineLog, code));
  // A creation that reports success without an object is still a failure.
  if (code != 0 || !engine) RAISE(code ? code : kForeignFailure, "Error while creating VexaDriver.\n");
  // Held globally before the client is made. If the client then fails, the engine stays here until
  // the reset in dllInit removes it.
  g_engine = std::move(engine);
  if (withClient) {
    std::unique_ptr<VexaCommClient> client(
        VexaCommClient::Create(g_clientFixed, g_clientVariable, clientLog, trafficLog, code));
    if (code != 0 || !client) RAISE(code ? code : kForeignFailure, "Error while creating VexaCommClient.\n");
    g_client = std::move(client);
    // Comes last because it needs both objects. If it throws, they are already in the globals, and
    // dllInit tears them down.
    g_client->SendIdentification(*g_engine);
  }
  return 0;
}

// The client goes first because it works on the engine. Resetting an empty pointer does nothing,
// so this may run twice, or before any start.
void ResetInstance() {
  g_client.reset();
  g_engine.reset();
}

// "Batch.XML" gives ".xml", and a path without a dot gives an empty string. A dot that is only in
// a folder name, as in "a.b/file", gives ".b/file", which matches no known extension and so is
// treated like none.
std::u16string LowerExtension(const std::u16string& path) {
  const std::size_t dot = path.rfind(u'.');
  std::u16string ext = dot == std::u16string::npos ? std::u16string() : path.substr(dot);
  for (char16_t& c : ext) c = os_tolowerW(c);
  return ext;
}

}  // namespace

// The Java virtual machine finds a native method by its exported name, built from package, class
// and method. extern "C" keeps C++ from altering that name, so renaming the Java class or method
// means changing it here as well.
#define VEXA(name) extern "C" JNIEXPORT jint JNICALL Java_velmora_kit_Vexa_##name
// Takes the return type as well, because several methods of this class give back a string instead
// of a code.
#define TRELBY(type, name) extern "C" JNIEXPORT type JNICALL Java_velmora_kit_Trelby_##name

// ---- options and instance ----------------------------------------------------------------------

VEXA(dllSetFixedOptions)
(JNIEnv* env, jobject, jstring dataPath, jstring pictPath, jstring sendPath, jstring recvPath,
 jstring protPath, jstring deletePath, jstring versionPath, jstring serializePath, jstring host,
 jstring service) {
  // Only stores the values; Init reads them when it creates the engine and the client.
  return Frame(__func__, Mode::Foreign, [&] {
    // All strings are fetched from Java before the first setter runs, so a failure in fetching
    // leaves the stored options as they were.
    const Text16 data(env, dataPath), pict(env, pictPath), send(env, sendPath), recv(env, recvPath),
        prot(env, protPath), del(env, deletePath), version(env, versionPath), serialize(env, serializePath);
    const Text8 vrkHost(env, host), vrkService(env, service);
    g_engineFixed.SetDataPath(data.str());
    g_engineFixed.SetDeletePath(del.str());
    g_engineFixed.SetPictPath(pict.str());
    g_engineFixed.SetProtPath(prot.str());
    g_engineFixed.SetRecvPath(recv.str());
    g_engineFixed.SetSendPath(send.str());
    g_engineFixed.SetVersionPath(version.str());
    g_engineFixed.SetSerializePath(serialize.str());
    // Host and service concern the client alone. The serialize and picture folders go to both
    // sides, so that engine and client work with the same ones.
    g_clientFixed.SetVrkHost(vrkHost.str());
    g_clientFixed.SetVrkService(vrkService.str());
    g_clientFixed.SetSerializePath(serialize.str());
    g_clientFixed.SetPicturePath(pict.str());
    return 0;
  });
}

// The order of the parameters is that of the Java declaration and differs from
// ZykInstance::SetVariableOptions: trash mode and dealer come first here. A change has to be made
// on both sides, since the virtual machine passes arguments by position.
VEXA(dllSetVariableOptions)
(JNIEnv* env, jobject, jint, jboolean trashMode, jstring dealerName, jstring dealerNumber, jint machineNumber,
 jint machineType, jstring softwareVersion, jstring operatorName, jint reservedBatchNumbers,
 jint reservedImageNumbers) {
  return Frame(__func__, Mode::Foreign, [&] {
    const Text8 name(env, dealerName), number(env, dealerNumber), software(env, softwareVersion),
        op(env, operatorName);
    g_engineVariable.SetDealerName(name.str());
    g_engineVariable.SetDealerNumber(number.str());
    // Machine number, machine type and software version are set on the engine here and on the
    // client below, so both identify the same machine.
    g_engineVariable.SetMachineNumber(machineNumber);
    g_engineVariable.SetMachineType(machineType);
    g_engineVariable.SetOperatorName(op.str());
    g_engineVariable.SetSoftwareVersion(software.str());
    // Comparing with JNI_FALSE makes any non-zero byte count as true and gives the setter a real
    // bool.
    g_engineVariable.SetTrashMode(trashMode != JNI_FALSE);
    g_clientVariable.SetEquipmentType(machineType);
    g_clientVariable.SetMachineID(machineNumber);
    g_clientVariable.SetSoftwareVersion(software.str());
    g_clientVariable.SetReservedBatchnumbers(reservedBatchNumbers);
    g_clientVariable.SetReservedImagenumbers(reservedImageNumbers);
    return 0;
  });
}

VEXA(dllSetCommunicationTimeouts)(JNIEnv*, jobject, jint connectionTimeOut, jint recvTimeOut) {
  return Frame(__func__, Mode::Foreign, [&] {
    // Java has no unsigned int, so the bits are taken over as they are: a timeout of -1 arrives as
    // 4294967295 with a 32-bit unsigned int.
    g_clientFixed.SetConnectionTimeOut(static_cast<unsigned int>(connectionTimeOut));
    g_clientFixed.SetRecvTimeOut(static_cast<unsigned int>(recvTimeOut));
    return 0;
  });
}

VEXA(dllReset)(JNIEnv*, jobject) {
  // Calling this without an instance is no error and returns 0. The options survive, so dllInit
  // may follow at once.
  return Frame(__func__, Mode::Kit, [&] {
    ResetInstance();
    return 0;
  });
}

VEXA(dllInit)(JNIEnv* env, jobject self, jboolean withClient) {
  // Writes out the steps of Frame by hand, because the clean-up has to happen between the guarded
  // body and the closing trace.
  DebugOutput(u"beg " + Wide(__func__) + u" \n");
  const int code = Guarded(Mode::Kit, [&] { return Init(withClient != JNI_FALSE); });
  // A refused second start keeps the working instance; every other failure leaves none.
  if (code != 0 && code != -1) Java_velmora_kit_Vexa_dllReset(env, self);
  // Reports the code of the start and not of the reset, whose own trace lines appear nested before
  // this one.
  EndTrace(__func__, code);
  return code;
}

// ---- records -----------------------------------------------------------------------------------

VEXA(dllCreateBasicBatch)(JNIEnv* env, jobject self) {
  return Frame(__func__, Mode::Kit, [&] {
    // Creating a batch needs the client as well, so an instance started without one gets 10223
    // here. The other create methods ask for the engine alone.
    VexaCommClient& client = Client();
    _HVEXA* batch = nullptr;
    // A failure throws here, before the output field is written. Java must therefore check the
    // code first, as m_outHandle still shows the result of an earlier call.
    CHECK(ZykRecords::CreateBatch(*g_engine, client, batch), "ZykRecords::CreateBatch() failed");
    OutHandle(env, self, batch);
    return 0;
  });
}

VEXA(dllCreateBasicBatchEvent)(JNIEnv* env, jobject self, jint batch, jint eventType) {
  return Frame(__func__, Mode::Kit, [&] {
    _HVEXA* event = nullptr;
    CHECK(ZykRecords::CreateBatchEvent(Engine(), H(batch), eventType, event),
          "ZykRecords::CreateBatchEvent() failed");
    OutHandle(env, self, event);
    return 0;
  });
}

VEXA(dllCreateBasicBatchWork)(JNIEnv* env, jobject self, jint batch, jint workType) {
  return Frame(__func__, Mode::Kit, [&] {
    // The number is an output here and goes to Java in m_outInt, next to the handle. The work
    // methods for orders and frames take their work number from Java instead.
    int workNumber = 0;
    _HVEXA* work = nullptr;
    CHECK(ZykRecords::CreateBatchWork(Engine(), H(batch), workType, workNumber, work),
          "ZykRecords::CreateBatchWork() failed");
    // The two fields are written one after the other, so if storing the handle fails, m_outInt has
    // already changed.
    OutInt(env, self, "m_outInt", workNumber);
    OutHandle(env, self, work);
    return 0;
  });
}

VEXA(dllCreateBasicOrder)(JNIEnv* env, jobject self, jint batch) {
  return Frame(__func__, Mode::Kit, [&] {
    // Starts as null and is filled by the call; CHECK keeps it from being given a Java number if
    // creation fails.
    _HVEXA* order = nullptr;
    CHECK(ZykRecords::CreateOrder(Engine(), H(batch), order), "ZykRecords::CreateOrder() failed");
    OutHandle(env, self, order);
    return 0;
  });
}

VEXA(dllCreateBasicOrderEvent)(JNIEnv* env, jobject self, jint order, jint eventType) {
  return Frame(__func__, Mode::Kit, [&] {
    _HVEXA* event = nullptr;
    CHECK(ZykRecords::CreateOrderEvent(Engine(), H(order), eventType, event),
          "ZykRecords::CreateOrderEvent() failed");
    OutHandle(env, self, event);
    return 0;
  });
}

VEXA(dllCreateBasicOrderWork)(JNIEnv* env, jobject self, jint order, jint workType, jint workNumber) {
  return Frame(__func__, Mode::Kit, [&] {
    // workNumber is passed through from Java as it stands; nothing here compares it with the work
    // records of the batch.
    _HVEXA* work = nullptr;
    CHECK(ZykRecords::CreateOrderWork(Engine(), H(order), workType, workNumber, work),
          "ZykRecords::CreateOrderWork() failed");
    OutHandle(env, self, work);
    return 0;
  });
}

VEXA(dllCreateBasicFrame)(JNIEnv* env, jobject self, jint order) {
  return Frame(__func__, Mode::Kit, [&] {
    _HVEXA* frame = nullptr;
    CHECK(ZykRecords::CreateFrame(Engine(), H(order), frame), "ZykRecords::CreateFrame() failed");
    OutHandle(env, self, frame);
    return 0;
  });
}

VEXA(dllCreateBasicFrameWork)(JNIEnv* env, jobject self, jint frame, jint workType, jint workNumber) {
  return Frame(__func__, Mode::Kit, [&] {
    _HVEXA* work = nullptr;
    CHECK(ZykRecords::CreateFrameWork(Engine(), H(frame), workType, workNumber, work),
          "ZykRecords::CreateFrameWork() failed");
    OutHandle(env, self, work);
    return 0;
  });
}

VEXA(dllDeleteOrder)(JNIEnv*, jobject, jint order) {
  // Despite its name, this calls SetOrderComplete and not DeleteRecord. dllReprintOrder is the
  // counterpart and calls SetOrderIncomplete on the same kind of handle.
  return Frame(__func__, Mode::Kit, [&] {
    CHECK(ZykRecords::SetOrderComplete(Engine(), H(order)), "ZykRecords::DeleteOrder() failed");
    return 0;
  });
}

VEXA(dllReprintOrder)(JNIEnv*, jobject, jint order) {
  return Frame(__func__, Mode::Kit, [&] {
    CHECK(ZykRecords::SetOrderIncomplete(Engine(), H(order)), "ZykRecords::ReprintOrder() failed");
    return 0;
  });
}

VEXA(dllDeleteEventRecords)(JNIEnv*, jobject, jint batch, jboolean onlyErrors) {
  // Foreign mode hides only thrown errors: a missing engine gives 1030, while the code returned by
  // the call itself reaches Java unchanged.
  return Frame(__func__, Mode::Foreign, [&] {
    return ZykRecords::DeleteBatchEventRecords(Engine(), H(batch), onlyErrors != JNI_FALSE);
  });
}

VEXA(dllDeleteRecord)(JNIEnv*, jobject, jint record) {
  return Frame(__func__, Mode::Kit, [&] {
    _HVEXA* handle = H(record);
    // The code is returned directly instead of through CHECK, so Java gets the same number but no
    // error text is written to the debug channel.
    return Engine().DeleteRecord(handle);
  });
}

VEXA(dllCloseBatch)(JNIEnv*, jobject, jint batch) {
  // The same engine call as dllDeleteRecord, made with a batch number. There is no separate save
  // step here.
  return Frame(__func__, Mode::Kit, [&] {
    _HVEXA* handle = H(batch);
    return Engine().DeleteRecord(handle);
  });
}

// ---- attributes and their definitions -----------------------------------------------------------

VEXA(dllSetAttyInt)(JNIEnv*, jobject, jint record, jint attyId, jint value, jint) {
  return Frame(__func__, Mode::Kit, [&] {
    // The guard object lives to the end of the body and so spans the call below. Its argument
    // Engine() also proves that g_engine is set, which the next line relies on.
    CAutoCheckManager check(Engine(), true);
    // jint is long on some platforms, Windows among them, so the cast makes sure the int overload
    // of SetAtty is chosen.
    CHECK(ZykAtty::SetAtty(*g_engine, H(record), attyId, static_cast<int>(value)),
          "VexaDriver::SetAttyInt() failed");
    return 0;
  });
}

VEXA(dllSetAttyString)(JNIEnv* env, jobject, jint record, jint attyId, jstring value, jint) {
  return Frame(__func__, Mode::Kit, [&] {
    // Declared outside the call because c_str() is only a view into this object, which has to live
    // until SetAtty is done.
    const Text16 text(env, value);
    CAutoCheckManager check(Engine(), true);
    CHECK(ZykAtty::SetAtty(*g_engine, H(record), attyId, text.c_str()), "VexaDriver::SetAttyString() failed");
    return 0;
  });
}

VEXA(dllSetAttyBool)(JNIEnv*, jobject, jint record, jint attyId, jboolean value, jint) {
  return Frame(__func__, Mode::Kit, [&] {
    CAutoCheckManager check(Engine(), true);
    // The comparison has type bool and so selects the bool overload; a plain jboolean is an
    // unsigned byte and would be promoted to int.
    CHECK(ZykAtty::SetAtty(*g_engine, H(record), attyId, value != JNI_FALSE),
          "VexaDriver::SetAttyBool() failed");
    return 0;
  });
}

VEXA(dllGetAttyInt)(JNIEnv* env, jobject self, jint record, jint attyId) {
  return Frame(__func__, Mode::Kit, [&] {
    int value = 0;
    // The type of the local variable picks the GetAtty overload, here and in the string and bool
    // versions below.
    CHECK(Engine().GetAtty(H(record), attyId, value), "VexaDriver::GetAtty() failed");
    OutInt(env, self, "m_outInt", value);
    return 0;
  });
}

VEXA(dllGetAttyString)(JNIEnv* env, jobject self, jint record, jint attyId) {
  return Frame(__func__, Mode::Kit, [&] {
    std::u16string value;
    CHECK(Engine().GetAtty(H(record), attyId, value), "VexaDriver::GetAtty() failed");
    OutString(env, self, value);
    return 0;
  });
}

VEXA(dllGetAttyBool)(JNIEnv* env, jobject self, jint record, jint attyId) {
  return Frame(__func__, Mode::Kit, [&] {
    bool value = false;
    // The value reaches Java in m_outBool, while a missing attribute or other failure travels in
    // the returned code, so false and "failed" stay distinct.
    CHECK(Engine().GetAtty(H(record), attyId, value), "VexaDriver::GetAtty() failed");
    OutBool(env, self, value);
    return 0;
  });
}

VEXA(dllDelAtty)(JNIEnv*, jobject, jint record, jint attyId) {
  return Frame(__func__, Mode::Kit, [&] {
    CHECK(Engine().DelAtty(H(record), attyId), "VexaDriver::DelAtty() failed");
    return 0;
  });
}

VEXA(dllGetAttyList)(JNIEnv* env, jobject self, jint record) {
  return Frame(__func__, Mode::Kit, [&] {
    std::vector<int> ids;
    CHECK(Engine().GetAttyList(H(record), ids), "VexaDriver::GetAttyList() failed");
    // Copied element by element into a vector of jint, since int and jint may be different types
    // even when their size is equal.
    OutInts(env, self, "m_outIntArray", std::vector<jint>(ids.begin(), ids.end()));
    return 0;
  });
}

VEXA(dllGetAttyDefinition)(JNIEnv* env, jobject self, jint attyId, jint item) {
  return Frame(__func__, Mode::Kit, [&] {
    const VersionManager_Atty& definitions = Engine().GetAttyVersionManager();
    unsigned int type = 0, size = 0;
    // The definition is looked up before item is examined, so an unknown attribute is reported
    // ahead of an invalid item.
    CHECK(definitions.GetAttyInformation(VexaVersion(0, 0), attyId, type, size),
          "GetAttyInformation() failed");
    const std::string name = definitions.GetAttyName(VexaVersion(0, 0), attyId);
    if (name.empty()) RAISE(0, "GetAttyName() failed");
    // item chooses what is returned: 1 the type and 2 the size in m_outInt, 3 the name in
    // m_outString. Anything else ends with 1002.
    switch (item) {
      case 1:
        OutInt(env, self, "m_outInt", static_cast<jint>(type));
        break;
      case 2:
        OutInt(env, self, "m_outInt", static_cast<jint>(size));
        break;
      case 3:
        OutString(env, self, gcToWString(name));
        break;
      default:
        RAISE(1002, "");
    }
    return 0;
  });
}

VEXA(dllAddAttyDefinition)(JNIEnv* env, jobject, jint attyId, jint type, jstring name, jint size) {
  return Frame(__func__, Mode::Kit, [&] {
    const Text16 text(env, name);
    CHECK(ZykAtty::AddAttyDefinition(Engine(), attyId, static_cast<unsigned int>(type), text.c_str(),
                                     static_cast<unsigned int>(size)),
          "VexaDriver::AddAttyDefinition() failed");
    return 0;
  });
}

VEXA(dllDelAttyDefinition)(JNIEnv*, jobject, jint attyId) {
  return Frame(__func__, Mode::Kit, [&] {
    CAutoCheckManager check(Engine(), true);
    CHECK(ZykAtty::DelAttyDefinition(*g_engine, attyId), "VexaDriver::DelAttyDefinition() failed");
    return 0;
  });
}

VEXA(dllSetUnicodeBehaviour)(JNIEnv*, jobject, jboolean on) {
  return Frame(__func__, Mode::Foreign, [&] {
    // In Foreign mode a missing engine shows up as 1030 here, unlike in the attribute setters
    // above.
    CAutoCheckManager check(Engine(), true);
    g_engine->SetInsiderOption(DIO_SupportOldUCS, on != JNI_FALSE);
    return 0;
  });
}

VEXA(dllUpdateAttyDef)(JNIEnv*, jobject, jboolean force) {
  return Frame(__func__, Mode::Kit, [&] {
    // The client is fetched first, which also makes *g_engine valid for the call below.
    VexaCommClient& client = Client();
    CHECK(ZykComm::UpdateAttyDef(*g_engine, client, force != JNI_FALSE), "ZykComm::UpdateAttyDef() failed");
    return 0;
  });
}

// ---- batch files -------------------------------------------------------------------------------

VEXA(dllReadBatchFile)(JNIEnv* env, jobject self, jint batchNumber) {
  return Frame(__func__, Mode::Kit, [&] {
    VexaDriver& engine = Engine();
    // The storage gets the bare number as its name: batch 4711 becomes "4711", with no folder or
    // extension added here.
    VexaStorage_File storage(gcToWString(static_cast<long>(batchNumber)).c_str(), true);
    _HVEXA* batch = nullptr;
    CHECK(storage.Read(engine, batch), "storage.Read() failed");
    OutHandle(env, self, batch);
    return 0;
  });
}

VEXA(dllReadAllBatchFiles)(JNIEnv* env, jobject self) {
  return Frame(__func__, Mode::Kit, [&] {
    VexaDriver& engine = Engine();
    // Asks the engine for its folder instead of reading g_engineFixed, which a later
    // dllSetFixedOptions may have changed.
    const std::u16string folder = engine.GetFixedOptions().GetDataPath();
    std::vector<_HVEXA*> batches;
    auto entry = std::make_unique<os_findfile>();
    const std::intptr_t search = os_findfirst(folder.c_str(), entry.get());
    // A search that cannot start gives an empty list and code 0, not an error.
    if (search != -1) {
      do {
        // In a do-while loop, continue jumps to the condition, so os_findnext still advances to
        // the next entry.
        if (entry->attrib & 0x10) continue;
        VexaStorage_File storage((folder + u"\\" + entry->name).c_str(), true);
        _HVEXA* batch = nullptr;
        // A file that cannot be read as a batch is left out and the search goes on. With five
        // files of which one is damaged, Java gets four handles and code 0.
        if (storage.Read(engine, batch) == 0) batches.push_back(batch);
      } while (os_findnext(search, entry.get()) == 0);
      os_closefind(search);
    }
    OutHandles(env, self, batches);
    return 0;
  });
}

VEXA(dllSaveBatchFile)(JNIEnv*, jobject, jint batch) {
  return Frame(__func__, Mode::Kit, [&] {
    VexaDriver& engine = Engine();
    VexaStorage_File storage(u"", true);
    // The code is kept for later because a CHECK at this point would throw past the manager step
    // below.
    const int code = storage.Write(engine, H(batch));
    // The batch keeps the file it went to, also when this write failed.
    if (!engine.StorageGetManager(H(batch))) engine.StorageSetManager(H(batch), storage);
    CHECK(code, "storage.Write() failed");
    return 0;
  });
}

VEXA(dllSaveBatchFileAs)(JNIEnv* env, jobject, jint batch, jstring path) {
  return Frame(__func__, Mode::Kit, [&] {
    const Text16 file(env, path);
    // Only the lower-case form is compared below, so "out.XML" and "out.xml" choose the same
    // format.
    const std::u16string ext = LowerExtension(file.str());
    VexaDriver& engine = Engine();
    // The extension alone selects the format; any other extension, or none, falls to
    // VexaStorage_File.
    std::unique_ptr<VexaStorageIF> storage;
    if (ext == u".xml")
      storage = std::make_unique<VexaStorage_XmlFile>(file.c_str(), true);
    else if (ext == u".txt")
      storage = std::make_unique<VexaStorage_TextFile>(file.c_str(), true);
    else
      storage = std::make_unique<VexaStorage_File>(file.c_str(), true);
    // Unlike dllSaveBatchFile, this sets no storage manager, so writing a copy under another name
    // does not tie the batch to that file.
    const int code = storage->Write(engine, H(batch));
    storage.reset();
    CHECK(code, "storage.Write() failed");
    return 0;
  });
}

VEXA(dllDeleteBatchFile)(JNIEnv*, jobject, jint batch, jboolean deleteImages) {
  return Frame(__func__, Mode::Kit, [&] {
    _HVEXA* handle = H(batch);
    return Engine().StorageDeleteBatch(handle, deleteImages != JNI_FALSE);
  });
}

// ---- selectors and record information ----------------------------------------------------------

extern "C" JNIEXPORT jboolean JNICALL Java_velmora_kit_Vexa_dllIsHandleValid(JNIEnv*, jobject, jint handle) {
  // Java gets a plain boolean here, so the code of Frame is dropped. The starting value false is
  // also the answer when there is no engine or the check throws.
  bool valid = false;
  Frame(__func__, Mode::Kit, [&] {
    valid = Engine().IsHandleValid(H(handle));
    return 0;
  });
  return valid ? JNI_TRUE : JNI_FALSE;
}

VEXA(dllCreateSelector)(JNIEnv* env, jobject self) {
  return Frame(__func__, Mode::Kit, [&] {
    _HSELECTOR* selector = Engine().CreateSelector();
    if (!selector) RAISE(kForeignFailure, "VexaDriver::CreateSelector() failed");
    // The selector stays alive until Java passes this number to dllDeleteSelector.
    OutHandle(env, self, selector);
    return 0;
  });
}

VEXA(dllDeleteSelector)(JNIEnv*, jobject, jint selector) {
  return Frame(__func__, Mode::Kit, [&] {
    // The pointer is looked up first, because after Forget the number no longer leads to it.
    _HSELECTOR* handle = S(selector);
    Engine().DeleteSelector(handle);
    // A selector's memory may be handed out again; its number must not follow it.
    g_handles.Forget(selector);
    return 0;
  });
}

VEXA(dllSetSelectorInt)(JNIEnv*, jobject, jint selector, jint attyId, jint operation, jint value) {
  return Frame(__func__, Mode::Kit, [&] {
    CAutoCheckManager check(Engine(), true);
    CHECK(g_engine->SetSelector(S(selector), attyId, static_cast<VexaSelectorOperation_t>(operation),
                                CVariant(static_cast<long>(value))),
          "VexaDriver::SetSelector() failed");
    return 0;
  });
}

VEXA(dllSetSelectorString)(JNIEnv* env, jobject, jint selector, jint attyId, jint operation, jstring value) {
  return Frame(__func__, Mode::Kit, [&] {
    const Text16 text(env, value);
    // The value is converted before the guard is built, so trouble with the string arises before
    // the engine is touched.
    CAutoCheckManager check(Engine(), true);
    CHECK(g_engine->SetSelector(S(selector), attyId, static_cast<VexaSelectorOperation_t>(operation),
                                CVariant(text.c_str())),
          "VexaDriver::SetSelector() failed");
    return 0;
  });
}

VEXA(dllSelectRecords)(JNIEnv* env, jobject self, jint record, jint kind, jint selector) {
  return Frame(__func__, Mode::Kit, [&] {
    std::vector<_HVEXA*> list;
    // Selector 0 means no filter: the table is not asked and the engine gets a null selector. Any
    // other number must come from dllCreateSelector.
    CHECK(Engine().GetChildList(H(record), static_cast<VexaRecordID_t>(kind), list,
                                selector ? S(selector) : nullptr),
          "VexaDriver::GetChildList() failed");
    OutHandles(env, self, list);
    return 0;
  });
}

VEXA(dllGetRecordID)(JNIEnv* env, jobject self, jint record) {
  return Frame(__func__, Mode::Kit, [&] {
    const VexaRecordID_t kind = Engine().GetRecordID(H(record));
    // The engine reports no code here, only kind 0, so that value is translated to 10031 for Java.
    if (kind == 0) RAISE(10031, "VexaDriver::GetRecordID() failed");
    OutInt(env, self, "m_outInt", static_cast<jint>(kind));
    return 0;
  });
}

VEXA(dllGetVexaVersion)(JNIEnv* env, jobject self, jint record) {
  return Frame(__func__, Mode::Kit, [&] {
    VexaVersion version;
    CHECK(Engine().GetVersion(H(record), version), "VexaDriver::GetVersion() failed");
    // Packs both parts into one int: version 3.7 becomes 3 * 65536 + 7 = 196615. Java gets them
    // back as quotient and remainder of 65536, as long as minor stays below 65536.
    OutInt(env, self, "m_outInt", static_cast<jint>(version.GetMajor() * 65536 + version.GetMinor()));
    return 0;
  });
}

VEXA(dllGetParent)(JNIEnv* env, jobject self, jint record) {
  return Frame(__func__, Mode::Foreign, [&] {
    _HVEXA* parent = Engine().GetParent(H(record));
    // Returned and not raised, because Foreign mode would turn a raised 10031 into 1030.
    if (!parent) return 10031;
    OutHandle(env, self, parent);
    return 0;
  });
}

VEXA(dllGetBatch)(JNIEnv* env, jobject self, jint record) {
  return Frame(__func__, Mode::Foreign, [&] {
    // Goes straight to the root of the record's tree, whereas dllGetParent climbs a single step.
    _HVEXA* root = Engine().GetRoot(H(record));
    if (!root) return 10031;
    OutHandle(env, self, root);
    return 0;
  });
}

// ---- order server ------------------------------------------------------------------------------

VEXA(dllRequestBatchNumber)(JNIEnv* env, jobject self) {
  return Frame(__func__, Mode::Kit, [&] {
    int number = 0;
    // Client() is evaluated before the request is made, so without a client no request goes out
    // and the code is 10223.
    CHECK(ZykComm::RequestBatchNumber(Client(), number), "ZykComm::RequestBatchNumber() failed");
    OutInt(env, self, "m_outInt", number);
    return 0;
  });
}

VEXA(dllRequestOrderID)(JNIEnv* env, jobject self) {
  return Frame(__func__, Mode::Kit, [&] {
    std::u16string id;
    CHECK(ZykComm::RequestOrderID(Client(), id), "ZykComm::RequestorderID() failed");
    OutString(env, self, id);
    return 0;
  });
}

VEXA(dllRequestImageID)(JNIEnv* env, jobject self) {
  return Frame(__func__, Mode::Kit, [&] {
    std::u16string id;
    CHECK(ZykComm::RequestImageID(Client(), id), "ZykComm::RequestImageID() failed");
    OutString(env, self, id);
    return 0;
  });
}

VEXA(dllSendBatch)(JNIEnv*, jobject, jint batch, jboolean sendImages) {
  return Frame(__func__, Mode::Kit, [&] {
    // Has to come before *g_engine is used below, as it is the check that both objects exist.
    VexaCommClient& client = Client();
    _HVEXA* handle = H(batch);
    CHECK(ZykComm::SendBatch(*g_engine, client, handle, sendImages != JNI_FALSE),
          "ZykComm::SendBatch() failed");
    return 0;
  });
}

VEXA(dllSendImage)(JNIEnv* env, jobject, jstring reference, jboolean deleteAfterSending) {
  return Frame(__func__, Mode::Kit, [&] {
    const Text8 text(env, reference);
    VexaCommClient& client = Client();
    // Calls the client directly and not through ZykComm. The reference is an 8-bit string here,
    // unlike the 16-bit id in dllRequestImage.
    CHECK(client.SendImage(*g_engine, text.c_str(), deleteAfterSending != JNI_FALSE),
          "gapCommClient->SendImage() failed");
    return 0;
  });
}

VEXA(dllRequestBatchesByWorkType)(JNIEnv* env, jobject self, jint workType) {
  return Frame(__func__, Mode::Kit, [&] {
    std::vector<int> numbers;
    CHECK(Client().RequestWorkTypeList(workType, numbers), "ZykComm::RequestBatchesByWorkType() failed");
    // The server's answer is a list of batch numbers, not handles; a batch has to be fetched by
    // number before H can be used on it.
    OutInts(env, self, "m_outIntArray", std::vector<jint>(numbers.begin(), numbers.end()));
    return 0;
  });
}

VEXA(dllRequestBatch)(JNIEnv* env, jobject self, jobject batchNumber, jobject workType) {
  return Frame(__func__, Mode::Kit, [&] {
    VexaCommClient& client = Client();
    int number = 0, type = 0;
    // Boxed integers let Java leave a criterion out by passing null. With batchNumber null and
    // workType 5, the request gets a null pointer for the number and a pointer to 5 for the type.
    // A boxed 0 counts as given.
    const bool hasNumber = IntegerValue(env, batchNumber, number);
    const bool hasType = IntegerValue(env, workType, type);
    _HVEXA* batch = nullptr;
    CHECK(ZykComm::RequestBatch(*g_engine, client, hasNumber ? &number : nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, hasType ? &type : nullptr, batch),
          "CommClient.RequestBatch() failed");
    OutHandle(env, self, batch);
    return 0;
  });
}

VEXA(dllRequestBatchByFID)(JNIEnv* env, jobject self, jobject batchNumber, jstring filmId) {
  return Frame(__func__, Mode::Kit, [&] {
    const Text16 film(env, filmId);
    VexaCommClient& client = Client();
    int number = 0;
    // Here a 0 counts as not given, just like null, which differs from dllRequestBatch.
    // IntegerValue runs first, so number holds the unboxed value when it is compared.
    const bool hasNumber = IntegerValue(env, batchNumber, number) && number != 0;
    _HVEXA* batch = nullptr;
    // An empty film id is passed as null too, so that it does not take part as a search value.
    CHECK(ZykComm::RequestBatch(*g_engine, client, hasNumber ? &number : nullptr,
                                film.str().empty() ? nullptr : film.c_str(), nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, batch),
          "CommClient.RequestBatch() failed");
    OutHandle(env, self, batch);
    return 0;
  });
}

VEXA(dllRequestImages)(JNIEnv* env, jobject self, jint batch, jboolean images, jboolean thumbnails) {
  return Frame(__func__, Mode::Kit, [&] {
    VexaCommClient& client = Client();
    VexaDriver& engine = *g_engine;
    _HVEXA* handle = H(batch);
    // The handle must be a record of kind 0x8200; any other kind is refused with 10060 before
    // selectors or requests are made.
    if (engine.GetRecordID(handle) != 0x8200) RAISE(10060, "");
    std::vector<std::u16string> paths;
    // Runs over images first and thumbnails second, so two frames with both give image 1, image 2,
    // thumbnail 1, thumbnail 2. Frames lacking the attribute are filtered out, so a position in
    // the array does not identify a frame.
    for (auto [wanted, attyId] : {std::pair<bool, int>{images != JNI_FALSE, VEXA_ATTY_IMAGEID},
                                  {thumbnails != JNI_FALSE, VEXA_ATTY_THUMBNAILID}}) {
      if (!wanted) continue;
      // This selector never gets a Java number, so there is nothing to forget in g_handles. It is
      // deleted before the requests start, and a failing one therefore cannot leave it behind.
      _HSELECTOR* selector = engine.CreateSelector();
      engine.SetSelector(selector, attyId, SELOP_Exists, CVariant(0));
      std::vector<_HVEXA*> frames;
      engine.GetChildList(handle, static_cast<VexaRecordID_t>(0x8500), frames, selector);
      engine.DeleteSelector(selector);
      for (_HVEXA* frame : frames) {
        std::string reference;
        engine.GetAtty(frame, attyId, reference);
        std::u16string local;
        // The first image that fails ends the whole call, and the paths gathered so far are not
        // handed to Java.
        CHECK(client.RequestImage(engine, reference.c_str(), local), "");
        paths.push_back(local);
      }
    }
    if (!paths.empty()) {
      jstring empty = env->NewString(nullptr, 0);
      if (!empty) throw std::bad_alloc();
      // The empty string does two jobs: it supplies the String class for the array and is the
      // initial value of each element.
      jobjectArray array = env->NewObjectArray(static_cast<jsize>(paths.size()), ClassOf(env, empty), empty);
      if (!array) throw std::bad_alloc();
      for (std::size_t i = 0; i < paths.size(); ++i) {
        jstring path = jni::NewString16(env, paths[i].c_str());
        if (!path) throw std::bad_alloc();
        env->SetObjectArrayElement(array, static_cast<jsize>(i), path);
        // A native call can hold only a limited number of local references. Releasing each string
        // once the array holds it keeps a long list from using them up.
        env->DeleteLocalRef(path);
      }
      OutObject(env, self, "m_outStringArray", "[Ljava/lang/String;", array);
    }
    return 0;
  });
}

VEXA(dllRequestImage)(JNIEnv* env, jobject self, jstring imageId) {
  return Frame(__func__, Mode::Kit, [&] {
    const Text16 id(env, imageId);
    // Fetched after the id is converted but before *g_engine is used; without this call the line
    // below could dereference a null engine.
    VexaCommClient& client = Client();
    std::u16string local;
    CHECK(ZykComm::RequestImage(*g_engine, client, id.c_str(), local), "ZykComm::RequestImage() failed");
    OutString(env, self, local);
    return 0;
  });
}

VEXA(dllAddImage)
(JNIEnv* env, jobject self, jint frame, jstring fileName, jint attyId, jint mode, jstring imageServerDir) {
  return Frame(__func__, Mode::Kit, [&] {
    // Both strings must outlive AddImage, which gets only pointers into them.
    const Text16 file(env, fileName), dir(env, imageServerDir);
    VexaCommClient& client = Client();
    std::u16string reference;
    CHECK(ZykComm::AddImage(*g_engine, client, H(frame), file.c_str(), attyId,
                            static_cast<VexaImageTransferMode_t>(mode), dir.c_str(), reference, false),
          "ZykComm::AddImage() failed");
    // What Java receives is the reference filled in by AddImage, not the file name it passed.
    OutString(env, self, reference);
    return 0;
  });
}

VEXA(dllUnrequestBatch)(JNIEnv*, jobject, jint batch) {
  return Frame(__func__, Mode::Foreign, [&] {
    VexaCommClient& client = Client();
    _HVEXA* handle = H(batch);
    // The result is passed on as it is, but a missing engine or client is thrown and so reads as
    // 1030 in this mode.
    return ZykComm::UnrequestBatch(*g_engine, client, handle, true);
  });
}

VEXA(dllGetLastCommError)(JNIEnv*, jobject) {
  // Needs a live client, so after dllReset the answer is 1030 and not an earlier communication
  // error.
  return Frame(__func__, Mode::Foreign, [&] { return ZykComm::GetLastCommError(Client()); });
}

VEXA(dllSetEquTypeDescr)(JNIEnv* env, jobject, jstring description) {
  return Frame(__func__, Mode::Foreign, [&] {
    const Text16 text(env, description);
    return ZykComm::SetMachineTypeDescr(Client(), text.c_str());
  });
}

// ---- self-test ---------------------------------------------------------------------------------

VEXA(dllReturnValues)(JNIEnv* env, jobject, jobject first, jobject second, jobject third) {
  // Uses Guarded without Frame, so it writes no opening or closing trace. It lets the Java side
  // check that values cross the border: three objects receive an int, an int array and a string.
  return Guarded(Mode::Kit, [&] {
    // Finds the instance field m_value by type. These are fields of the passed objects, not static
    // fields of the calling class as elsewhere in the bindings.
    auto field = [&](jobject object, const char* signature) {
      jclass cls = ClassOf(env, object);
      jfieldID id = env->GetFieldID(cls, "m_value", signature);
      if (!id) {
        env->ExceptionClear();
        RAISE(kForeignFailure, "env->GetObjectClass() failed");
      }
      return id;
    };
    env->SetIntField(first, field(first, "I"), 123);
    // The field is found before the array is made, so a wrong class fails without creating
    // anything.
    const jfieldID arrayField = field(second, "[I");
    jintArray array = jni::NewIntArray(env, {1, 2, 3});
    if (!array) throw std::bad_alloc();
    env->SetObjectField(second, arrayField, array);
    const jfieldID textField = field(third, "Ljava/lang/String;");
    jstring text = env->NewStringUTF("halloballo");
    if (!text) throw std::bad_alloc();
    env->SetObjectField(third, textField, text);
    return 0;
  });
}

// ---- class Trelby ------------------------------------------------------------------------------

TRELBY(jint, dllCopyFile)(JNIEnv* env, jobject, jstring source, jstring target) {
  return Frame(__func__, Mode::Foreign, [&] {
    const Text16 from(env, source), to(env, target);
    // The result of the copy reaches Java unchanged, while an exception during string conversion
    // becomes 1030.
    return os_copyfile(from.c_str(), to.c_str());
  });
}

TRELBY(jstring, dllGetDiskList)(JNIEnv* env, jobject) {
  // Lives outside the body so that it survives it. The code of Frame goes only to the trace, and
  // Java recognises a failure by the null that remains here.
  jstring result = nullptr;
  Frame(__func__, Mode::Foreign, [&] {
    std::vector<char16_t> buffer(10240, u'\0');
    const int code = os_getvolumes(buffer.data(), 10240);
    if (code == 0) {
      // Forces an end within the buffer, so building the Java string cannot read past 10240 units
      // even if the list filled it completely.
      buffer.back() = u'\0';
      result = jni::NewString16(env, buffer.data());
      if (!result) throw std::bad_alloc();
    }
    return code;
  });
  return result;
}

TRELBY(jstring, dllGetDiskSpace)(JNIEnv* env, jobject, jstring volume, jint kind) {
  jstring result = nullptr;
  Frame(__func__, Mode::Foreign, [&] {
    const Text16 root(env, volume);
    char buffer[64] = {};
    const int code = os_getvolumesize(root.c_str(), kind, buffer);
    if (code == 0) {
      // The same precaution for 64 bytes: at most 63 characters count as text.
      buffer[63] = '\0';
      result = env->NewStringUTF(buffer);
      if (!result) throw std::bad_alloc();
    }
    return code;
  });
  return result;
}

TRELBY(jstring, dllGetUuid)(JNIEnv* env, jobject) {
  jstring result = nullptr;
  Frame(__func__, Mode::Foreign, [&] {
    char16_t buffer[64] = {};
    std::string text;
    // os_uuid signals success with true, unlike the neighbouring calls where 0 is success. The
    // tests run from left to right, so the conversion sees only a buffer that was filled and is
    // not empty.
    if (!os_uuid(buffer, 64) || !buffer[0] || GenConvert(static_cast<const char16_t*>(buffer), text) != 0 ||
        text.empty())
      return kForeignFailure;
    result = env->NewStringUTF(text.c_str());
    if (!result) throw std::bad_alloc();
    return 0;
  });
  // Null if no identifier could be made or converted; the reason is visible only as errorCode=1030
  // in the trace.
  return result;
}
