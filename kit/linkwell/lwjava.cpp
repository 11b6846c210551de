// Java native methods of the class velmora.kit.Linkwell: each converts its arguments, calls the
// function of the same name and hands outputs back through static fields of the calling class.
#include <jni.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "java/jnisupport.h"
#include "linkwell/linkwell.h"

using qel::jni::Text16;

namespace {

// Java holds handles as 32-bit ints, too small for a pointer in a 64-bit process, so this table
// translates in both directions. Batches, images, jobs and events share it.
qel::jni::HandleTable g_handles;

// A failed step of the Java interface; the method then answers 2 like any other exception.
struct JavaFailure {};

// The C functions also answer 2 for unspecified failures, so Java cannot tell from the number on
// which side the call failed.
constexpr int kException = 2;

// A C++ exception must not leave a native method and run into the virtual machine. Argument
// conversion, the call itself and the writing of result fields therefore all belong inside the
// body.
template <class Body>
jint Call(Body&& body) {
  try {
    return body();
  } catch (...) {
    return kException;
  }
}

// The cast does not look at the kind of the handle: an image's number passed as a batch gets
// through here and is refused by the called function's own check, as with IsRecord in AddImage,
// which answers 100.
template <class Handle>
Handle In(jint value) {
  return static_cast<Handle>(g_handles.FromJava(value));
}

jint Out(const void* handle) { return g_handles.ToJava(handle); }

jfieldID StaticField(JNIEnv* env, jobject self, const char* name, const char* signature, jclass& cls) {
  // The class is taken from the calling object, so a subclass works too: the field lookup also
  // searches superclasses.
  cls = env->GetObjectClass(self);
  jfieldID id = cls ? env->GetStaticFieldID(cls, name, signature) : nullptr;
  if (!id) {
    // A failed lookup leaves a Java error pending, and most JNI calls are not allowed in that
    // state. It is cleared, so Java sees the result 2 instead of an exception.
    env->ExceptionClear();
    throw JavaFailure();
  }
  return id;
}

// Writes happen after the function has run. If the field is missing, Java gets 2 even when the
// function itself succeeded.
void SetInt(JNIEnv* env, jobject self, const char* field, jint value) {
  jclass cls = nullptr;
  const jfieldID id = StaticField(env, self, field, "I", cls);
  env->SetStaticIntField(cls, id, value);
}

// The out fields are static and shared by all instances of the class, so Java has to read a result
// before the next call that writes the same field.
void SetObject(JNIEnv* env, jobject self, const char* field, const char* signature, jobject value) {
  // Null means the Java object could not be made; storing it would look like a delivered result.
  if (!value) throw JavaFailure();
  jclass cls = nullptr;
  const jfieldID id = StaticField(env, self, field, signature, cls);
  env->SetStaticObjectField(cls, id, value);
}

// The text up to the first zero of a buffer the function filled.
void SetString(JNIEnv* env, jobject self, const std::vector<char16_t>& buffer) {
  // If no zero is found the whole buffer is taken, so the search never runs past its end.
  const auto end = std::find(buffer.begin(), buffer.end(), u'\0');
  std::u16string text(buffer.begin(), end);
  SetObject(env, self, "m_outString", "Ljava/lang/String;", qel::jni::NewString16(env, text.c_str()));
}

// A count beyond the buffer means the function delivered nothing usable.
void SetIntArray(JNIEnv* env, jobject self, const jint* values, unsigned int count, unsigned int capacity) {
  std::vector<jint> delivered;
  // With a capacity of 256, a count of 300 gives an empty array and not the first 256 numbers; the
  // function's own result code still goes back unchanged.
  if (count <= capacity) delivered.assign(values, values + count);
  SetObject(env, self, "m_outIntArray", "[I", qel::jni::NewIntArray(env, delivered));
}

// Works like SetIntArray, with the vector's size as the capacity, and gives each handle its Java
// number on the way. Both write m_outIntArray, so one list replaces the other.
template <class Handle>
void SetHandleArray(JNIEnv* env, jobject self, const std::vector<Handle>& handles, unsigned int count) {
  std::vector<jint> values;
  if (count <= handles.size())
    for (unsigned int i = 0; i < count; ++i) values.push_back(Out(handles[i]));
  SetObject(env, self, "m_outIntArray", "[I", qel::jni::NewIntArray(env, values));
}

// Limits what Java asks for to the buffer's real size: with a limit of 256, 100 stays 100 and 1000
// becomes 256. Zero and negative counts are caught before the cast, since -1 as unsigned would be
// huge and end up as the full limit.
unsigned int Capacity(jint count, unsigned int limit) {
  return count <= 0 ? 0u : std::min(static_cast<unsigned int>(count), limit);
}

// The function's result, after its handle went to m_outHandle whatever the result.
template <class Handle, class Function>
jint HandleOut(JNIEnv* env, jobject self, Function&& function) {
  return Call([&] {
    // Starts as null, so a function that fails before setting its handle does not leave the one
    // from an earlier call in m_outHandle.
    Handle handle = nullptr;
    const int code = function(&handle);
    SetInt(env, self, "m_outHandle", Out(handle));
    return code;
  });
}

// The function gets the buffer's true size and Java gets whatever text is in it afterwards, also
// on failure. As the buffer starts zeroed, a function that wrote nothing yields an empty string
// and not the previous one.
template <class Function>
jint StringOut(JNIEnv* env, jobject self, unsigned int size, Function&& function) {
  return Call([&] {
    std::vector<char16_t> buffer(size, u'\0');
    const int code = function(buffer.data(), size);
    SetString(env, self, buffer);
    return code;
  });
}

template <class Handle, class Function>
jint HandleListOut(JNIEnv* env, jobject self, Function&& function) {
  return Call([&] {
    // Java names no capacity for handle lists; 1024 is the fixed limit. The count starts at 0, so
    // an early failure delivers an empty array.
    std::vector<Handle> handles(1024, nullptr);
    unsigned int count = 0;
    const int code = function(handles.data(), 1024u, &count);
    SetHandleArray(env, self, handles, count);
    return code;
  });
}

}  // namespace

// JNI finds a native method by its exported name, built from package, class and method: dllStartLW
// becomes Java_velmora_kit_Linkwell_dllStartLW. Renaming the package, the class or a method on one
// side only breaks the lookup when Java first calls it.
#define LW(name) extern "C" JNIEXPORT jint JNICALL Java_velmora_kit_Linkwell_##name

// ---- set-up, start and stop --------------------------------------------------------------------

LW(dllSetPathOptions)
(JNIEnv* env, jobject, jstring dataPath, jstring deletePath, jstring pictPath, jstring protPath,
 jstring recvPath, jstring sendPath, jstring serializePath, jstring versionPath) {
  return Call([&] {
    // The converted texts are named objects, because the pointers from c_str() must stay valid
    // until the function returns.
    const Text16 data(env, dataPath), del(env, deletePath), pict(env, pictPath), prot(env, protPath),
        recv(env, recvPath), send(env, sendPath), serialize(env, serializePath), version(env, versionPath);
    return SetPathOptions(data.c_str(), del.c_str(), pict.c_str(), prot.c_str(), recv.c_str(), send.c_str(),
                          serialize.c_str(), version.c_str());
  });
}

LW(dllSetConnectionOptions)
(JNIEnv* env, jobject, jstring host, jstring service, jint reservedBatchNumbers, jint reservedImageNumbers) {
  return Call([&] {
    const Text16 h(env, host), s(env, service);
    return SetConnectionOptions(h.c_str(), s.c_str(), reservedBatchNumbers, reservedImageNumbers);
  });
}

LW(dllSetClientOptions)
(JNIEnv* env, jobject, jint machineNumber, jint machineType, jstring softwareVersion, jint operatorNumber,
 jstring operatorName, jstring dealerNumber, jstring dealerName, jboolean noTrash) {
  return Call([&] {
    const Text16 software(env, softwareVersion), op(env, operatorName), number(env, dealerNumber),
        name(env, dealerName);
    // A jboolean is a byte; comparing it with JNI_FALSE makes any other value true.
    return SetClientOptions(machineNumber, machineType, software.c_str(), operatorNumber, op.c_str(),
                            number.c_str(), name.c_str(), noTrash != JNI_FALSE);
  });
}

// The results of StartLW pass through: 0 also when already running, 4 while one of the three
// option calls is still outstanding, 2 for a failed start.
LW(dllStartLW)(JNIEnv*, jobject) {
  return Call([] { return StartLW(); });
}

// While the interface is stopped, IsRecord, IsJob and IsEvent refuse the handles whose numbers
// Java still holds.
LW(dllStopLW)(JNIEnv*, jobject) {
  return Call([] { return StopLW(); });
}

// Two codes can stand for an exception: 11 when it arises inside the connection test, 2 when the
// conversion of the arguments fails before it.
LW(dllCheckConnection)(JNIEnv* env, jobject, jstring host, jstring service, jint timeOut) {
  return Call([&] {
    const Text16 h(env, host), s(env, service);
    return CheckConnection(h.c_str(), s.c_str(), timeOut);
  });
}

// ---- batches -----------------------------------------------------------------------------------

LW(dllRequestBatchNumbers)(JNIEnv* env, jobject self, jint workType, jint count) {
  return Call([&] {
    std::vector<jint> numbers(256, 0);
    // At most 256 numbers per call, however many Java asks for; the same capacity is used below to
    // judge the delivered count.
    const unsigned int capacity = Capacity(count, 256);
    unsigned int delivered = 0;
    const int code = RequestBatchNumbers(workType, numbers.data(), capacity, &delivered);
    SetIntArray(env, self, numbers.data(), delivered, capacity);
    return code;
  });
}

LW(dllGetLocalBatchNumbers)(JNIEnv* env, jobject self, jint count) {
  return Call([&] {
    // 65536 ints take 256 KB, so they are put on the heap and not on the calling Java thread's
    // stack. make_unique also sets them to zero.
    auto numbers = std::make_unique<jint[]>(65536);
    const unsigned int capacity = Capacity(count, 65536);
    unsigned int delivered = 0;
    const int code = GetLocalBatchNumbers(numbers.get(), capacity, &delivered);
    SetIntArray(env, self, numbers.get(), delivered, capacity);
    return code;
  });
}

// The batch's number arrives in m_outHandle and the return value is only the result code; the
// request methods below follow the same pattern.
LW(dllLoadLocalBatch)(JNIEnv* env, jobject self, jint batchNumber) {
  return HandleOut<HBATCH>(env, self, [&](HBATCH* b) { return LoadLocalBatch(batchNumber, b); });
}

LW(dllRequestBatchDN)(JNIEnv* env, jobject self, jint dealerNumber) {
  return HandleOut<HBATCH>(env, self, [&](HBATCH* b) { return RequestBatchDN(dealerNumber, b); });
}

LW(dllRequestBatchBN)(JNIEnv* env, jobject self, jint batchNumber) {
  return HandleOut<HBATCH>(env, self, [&](HBATCH* b) { return RequestBatchBN(batchNumber, b); });
}

LW(dllRequestBatchOID)(JNIEnv* env, jobject self, jint orderIdentification) {
  return HandleOut<HBATCH>(env, self, [&](HBATCH* b) { return RequestBatchOID(orderIdentification, b); });
}

LW(dllRequestBatchWT)(JNIEnv* env, jobject self, jint workType) {
  return HandleOut<HBATCH>(env, self, [&](HBATCH* b) { return RequestBatchWT(workType, b); });
}

LW(dllRequestBatchWTEx)(JNIEnv* env, jobject self, jint workType, jint paperSurface) {
  return HandleOut<HBATCH>(env, self, [&](HBATCH* b) { return RequestBatchWTEx(workType, paperSurface, b); });
}

LW(dllSaveBatch)(JNIEnv*, jobject, jint batch) {
  return Call([&] { return SaveBatch(In<HBATCH>(batch)); });
}

LW(dllSaveBatchAs)(JNIEnv* env, jobject, jint batch, jstring path, jint format) {
  return Call([&] {
    const Text16 file(env, path);
    // The format number is passed on as it is; judging it is left to SaveBatchAs.
    return SaveBatchAs(In<HBATCH>(batch), file.c_str(), static_cast<LW_FileFormat>(format));
  });
}

LW(dllSendBatch)(JNIEnv*, jobject, jint batch) {
  return Call([&] {
    // The function takes the handle's address and may change it, but only this local copy. No out
    // field is written, so Java keeps its old number and has to drop it by itself after a success.
    HBATCH handle = In<HBATCH>(batch);
    return SendBatch(&handle);
  });
}

LW(dllCreateBatch)
(JNIEnv* env, jobject self, jint filmSizeWidth, jint filmCategory, jint photofinishingMode) {
  return HandleOut<HBATCH>(
      env, self, [&](HBATCH* b) { return CreateBatch(filmSizeWidth, filmCategory, photofinishingMode, b); });
}

LW(dllDestroyBatch)(JNIEnv*, jobject, jint batch) {
  return Call([&] {
    // As with dllSendBatch, the changed handle ends with this local copy.
    HBATCH handle = In<HBATCH>(batch);
    return DestroyBatch(&handle);
  });
}

LW(dllUnrequestBatch)(JNIEnv*, jobject, jint batch) {
  return Call([&] {
    HBATCH handle = In<HBATCH>(batch);
    return UnrequestBatch(&handle);
  });
}

// ---- images ------------------------------------------------------------------------------------

LW(dllGetImage)(JNIEnv* env, jobject self, jint image) {
  // 260 includes the closing zero. A path of 260 characters or more makes GetImage answer 6, and
  // because it has cleared the buffer before, m_outString becomes empty.
  return StringOut(env, self, 260, [&](char16_t* path, unsigned int size) {
    return GetImage(In<HIMAGE>(image), path, size);
  });
}

// An image without a thumbnail answers 601, with an empty m_outString.
LW(dllGetThumbnail)(JNIEnv* env, jobject self, jint image) {
  return StringOut(env, self, 260, [&](char16_t* path, unsigned int size) {
    return GetThumbnail(In<HIMAGE>(image), path, size);
  });
}

LW(dllAddImage)
(JNIEnv* env, jobject self, jint batch, jstring imageFile, jstring thumbnailFile, jstring imageServerDir,
 jstring transferScheme, jint inputMedia, jboolean deleteSource) {
  return Call([&] {
    // Converted outside HandleOut but inside the outer Call: the texts live until the inner call
    // is done, and a failed conversion still ends as 2. In that case m_outHandle is not written
    // and keeps its earlier value.
    const Text16 image(env, imageFile), thumbnail(env, thumbnailFile), dir(env, imageServerDir),
        scheme(env, transferScheme);
    // m_outHandle is filled on failure too: when AddImage fails after creating the frame, Java
    // receives the new frame's number together with the error code.
    return HandleOut<HIMAGE>(env, self, [&](HIMAGE* h) {
      return AddImage(In<HBATCH>(batch), image.c_str(), thumbnail.c_str(), dir.c_str(), scheme.c_str(),
                      inputMedia, deleteSource != JNI_FALSE, h);
    });
  });
}

LW(dllRemoveImage)(JNIEnv*, jobject, jint batch, jboolean deleteFileCopies, jint image) {
  return Call([&] {
    // RemoveImage nulls this copy on success; the number Java passed in stays in its own variable.
    HIMAGE handle = In<HIMAGE>(image);
    return RemoveImage(In<HBATCH>(batch), deleteFileCopies != JNI_FALSE, &handle);
  });
}

LW(dllSendImage)(JNIEnv*, jobject, jint image) {
  return Call([&] { return SendImage(In<HIMAGE>(image)); });
}

// ---- jobs and events ---------------------------------------------------------------------------

LW(dllGetJobList)(JNIEnv* env, jobject self, jint batch, jint workType) {
  // A job count above 1024 reaches SetHandleArray as too large and delivers an empty array.
  return HandleListOut<HJOB>(env, self, [&](HJOB* jobs, unsigned int capacity, unsigned int* count) {
    return GetJobList(In<HBATCH>(batch), workType, jobs, capacity, count);
  });
}

LW(dllGetJobImageList)(JNIEnv* env, jobject self, jint job) {
  return HandleListOut<HIMAGE>(env, self, [&](HIMAGE* images, unsigned int capacity, unsigned int* count) {
    return GetJobImageList(In<HJOB>(job), images, capacity, count);
  });
}

// Order jobs and image jobs come back as the same handle type, so the numbers from this method and
// from dllAddImageJob both fit dllRemoveJob and dllFinishJob.
LW(dllAddOrderJob)
(JNIEnv* env, jobject self, jint batch, jint workType, jint paperSurface, jint printWidth, jint quantity) {
  return HandleOut<HJOB>(env, self, [&](HJOB* j) {
    return AddOrderJob(In<HBATCH>(batch), workType, paperSurface, printWidth, quantity, j);
  });
}

LW(dllAddImageJob)
(JNIEnv* env, jobject self, jint image, jint workType, jint paperSurface, jint printWidth, jint quantity) {
  return HandleOut<HJOB>(env, self, [&](HJOB* j) {
    return AddImageJob(In<HIMAGE>(image), workType, paperSurface, printWidth, quantity, j);
  });
}

LW(dllRemoveJob)(JNIEnv*, jobject, jint job) {
  return Call([&] {
    // Passed by address like the batch handles above; what the function writes to it does not
    // reach Java.
    HJOB handle = In<HJOB>(job);
    return RemoveJob(&handle);
  });
}

LW(dllFinishJob)(JNIEnv*, jobject, jint job) {
  return Call([&] {
    HJOB handle = In<HJOB>(job);
    return FinishJob(&handle);
  });
}

LW(dllGetBatchEventList)(JNIEnv* env, jobject self, jint batch) {
  // Batch and order events share one handle type and one out field, so this list must be read
  // before dllGetOrderEventList is called.
  return HandleListOut<HEVENT>(env, self, [&](HEVENT* events, unsigned int capacity, unsigned int* count) {
    return GetBatchEventList(In<HBATCH>(batch), events, capacity, count);
  });
}

LW(dllGetOrderEventList)(JNIEnv* env, jobject self, jint batch) {
  return HandleListOut<HEVENT>(env, self, [&](HEVENT* events, unsigned int capacity, unsigned int* count) {
    return GetOrderEventList(In<HBATCH>(batch), events, capacity, count);
  });
}

LW(dllAddBatchEvent)
(JNIEnv* env, jobject self, jint batch, jint eventType, jstring messageCode, jstring messageText) {
  return Call([&] {
    // Same nesting as in dllAddImage: code and text have to outlive the inner call, and the outer
    // Call catches a failed conversion.
    const Text16 code(env, messageCode), text(env, messageText);
    return HandleOut<HEVENT>(env, self, [&](HEVENT* e) {
      return AddBatchEvent(In<HBATCH>(batch), eventType, code.c_str(), text.c_str(), e);
    });
  });
}

LW(dllAddOrderEvent)
(JNIEnv* env, jobject self, jint batch, jint eventType, jstring messageCode, jstring messageText) {
  return Call([&] {
    const Text16 code(env, messageCode), text(env, messageText);
    return HandleOut<HEVENT>(env, self, [&](HEVENT* e) {
      return AddOrderEvent(In<HBATCH>(batch), eventType, code.c_str(), text.c_str(), e);
    });
  });
}

// ---- attributes --------------------------------------------------------------------------------

// Three Java members per family: int, bool (stored and written as 1 or 0) and the wide string.
#define JAVA_ATTY_FAMILY(Kind, Handle)                                                                  \
  LW(dllGet##Kind##AttyInt)(JNIEnv * env, jobject self, jint h, jint attyId) {                          \
    return Call([&] {                                                                                   \
      int value = 0;                                                                                    \
      const int code = Get##Kind##AttyInt(In<Handle>(h), attyId, &value);                               \
      SetInt(env, self, "m_outInt", value);                                                             \
      return code;                                                                                      \
    });                                                                                                 \
  }                                                                                                     \
  LW(dllGet##Kind##AttyBool)(JNIEnv * env, jobject self, jint h, jint attyId) {                         \
    return Call([&] {                                                                                   \
      bool value = false;                                                                               \
      const int code = Get##Kind##AttyBool(In<Handle>(h), attyId, &value);                              \
      SetInt(env, self, "m_outBool", value ? 1 : 0);                                                    \
      return code;                                                                                      \
    });                                                                                                 \
  }                                                                                                     \
  LW(dllGet##Kind##AttyStr)(JNIEnv * env, jobject self, jint h, jint attyId) {                          \
    return StringOut(env, self, 2048, [&](char16_t* buffer, unsigned int size) {                        \
      return Get##Kind##AttyWStr(In<Handle>(h), attyId, buffer, size);                                  \
    });                                                                                                 \
  }                                                                                                     \
  LW(dllSet##Kind##AttyInt)(JNIEnv*, jobject, jint h, jint attyId, jint value) {                        \
    return Call([&] { return Set##Kind##AttyInt(In<Handle>(h), attyId, value); });                      \
  }                                                                                                     \
  LW(dllSet##Kind##AttyBool)(JNIEnv*, jobject, jint h, jint attyId, jboolean value) {                   \
    return Call([&] { return Set##Kind##AttyInt(In<Handle>(h), attyId, value != JNI_FALSE ? 1 : 0); }); \
  }                                                                                                     \
  LW(dllSet##Kind##AttyStr)(JNIEnv * env, jobject, jint h, jint attyId, jstring value) {                \
    return Call([&] {                                                                                   \
      const Text16 text(env, value);                                                                    \
      return Set##Kind##AttyWStr(In<Handle>(h), attyId, text.c_str());                                  \
    });                                                                                                 \
  }

// Each line defines six exported methods, here dllGetBatchAttyInt to dllSetBatchAttyStr. The Order
// family also takes the batch's handle. A bool is read through the Bool getter but written through
// the Int setter: true for dllSetBatchAttyBool calls SetBatchAttyInt with 1. Getters fill their
// out field even when the code reports a failure, with 0 or an empty text if the function wrote
// nothing. Strings are read into 2048 characters, including the closing zero.
JAVA_ATTY_FAMILY(Batch, HBATCH)
JAVA_ATTY_FAMILY(Order, HBATCH)
JAVA_ATTY_FAMILY(Image, HIMAGE)
JAVA_ATTY_FAMILY(Job, HJOB)
JAVA_ATTY_FAMILY(Event, HEVENT)

#undef JAVA_ATTY_FAMILY
