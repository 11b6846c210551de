// The order kit's function interface: plain functions over four opaque handle types that answer
// an int code (0 = success). Hosts resolve them by these names; C++ callers may also use the
// overloaded attribute names at the end of this header.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#else
#include <stdbool.h>
#include <uchar.h>
#endif

// Default visibility keeps these functions in the library's dynamic symbol table even when the
// rest is built with hidden visibility. A host that looks them up by name depends on that.
#define LINKWELL_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// These tags are declared but not completed here, so a caller can hold and pass a handle but not
// look inside. For batches the implementation simply casts between the driver's record pointer and
// the handle, so a handle owns nothing and is only as good as the record behind it.
struct HBATCH__;
struct HIMAGE__;
struct HJOB__;
struct HEVENT__;
// Four separate pointer types let a C++ compiler reject, say, an image handle where a batch is
// wanted. An order has no handle type of its own: the Order attribute family takes the batch
// handle and works on the batch's first order.
typedef struct HBATCH__* HBATCH;
typedef struct HIMAGE__* HIMAGE;
typedef struct HJOB__* HJOB;
typedef struct HEVENT__* HEVENT;

// Every save writes the binary batch file; the format is accepted for the callers' sake.
typedef enum LW_FileFormat { LW_Binary = 0 } LW_FileFormat;

// Set-up, start and stop.
LINKWELL_API int SetPathOptions(const char16_t* dataPath, const char16_t* deletePath,
                                const char16_t* pictPath, const char16_t* protPath, const char16_t* recvPath,
                                const char16_t* sendPath, const char16_t* serializePath,
                                const char16_t* versionPath);
LINKWELL_API int SetConnectionOptions(const char16_t* host, const char16_t* service, int reservedBatchNumbers,
                                      int reservedImageNumbers);
LINKWELL_API int SetClientOptions(int machineNumber, int machineType, const char16_t* softwareVersion,
                                  int operatorNumber, const char16_t* operatorName,
                                  const char16_t* dealerNumber, const char16_t* dealerName, bool noTrash);
// The batch calls depend on the started state. Without it CreateBatch, SaveBatch, SendBatch and
// the single batch requests answer 4, while RequestBatchNumbers answers 2, as it does for every
// failure.
LINKWELL_API int StartLW(void);
LINKWELL_API int StopLW(void);
LINKWELL_API int CheckConnection(const char16_t* host, const char16_t* service, int timeOut);

// Batches.
LINKWELL_API int RequestBatchNumbers(int workType, int* numbers, unsigned int capacity, unsigned int* count);
// Call it twice to size the buffer. With three batches in the table, a null buffer and capacity 0
// answer 6 and set count to 3; a second call with capacity 3 then gets the numbers. The count
// pointer is required in both calls.
LINKWELL_API int GetLocalBatchNumbers(int* numbers, unsigned int capacity, unsigned int* count);
// On success the handle is set. When the load fails the handle becomes null and the storage
// layer's own code is answered unchanged.
LINKWELL_API int LoadLocalBatch(int batchNumber, HBATCH* batch);
// The five single batch requests differ only in the criterion they pass on. A batch that arrives
// is entered in the table as requested, so it is given back with UnrequestBatch; DestroyBatch
// refuses it with 103.
LINKWELL_API int RequestBatchBN(int batchNumber, HBATCH* batch);
LINKWELL_API int RequestBatchDN(int dealerNumber, HBATCH* batch);
LINKWELL_API int RequestBatchOID(int orderIdentification, HBATCH* batch);
// The work type must lie between 1 and 126; 0 or 127 answers 8 before the server is asked. The
// same holds for RequestBatchWTEx.
LINKWELL_API int RequestBatchWT(int workType, HBATCH* batch);
LINKWELL_API int RequestBatchWTEx(int workType, int paperSurface, HBATCH* batch);
// Once the interface is started, every failure here and in SaveBatchAs answers 2, a wrong handle
// included. The finer code goes only to the log.
LINKWELL_API int SaveBatch(HBATCH batch);
// Writes a copy under another name without moving the batch: the storage it had before is put back
// afterwards, so a later save does not follow the new name.
LINKWELL_API int SaveBatchAs(HBATCH batch, const char16_t* fileName, LW_FileFormat format);
// Takes the address of the handle because a successful send sets it to null. After a failed send
// the caller's handle is left as it was.
LINKWELL_API int SendBatch(HBATCH* batch);
// Accepted ranges are 0 to 12 for the film width (otherwise 105), 0 to 3 for the category (104)
// and 0 to 1 for the mode (106). They are tested in that order, before the handle pointer.
LINKWELL_API int CreateBatch(int filmSizeWidth, int filmCategory, int photofinishingMode, HBATCH* batch);
// Meant for batches that came from the server; one created locally answers 102. DestroyBatch is
// the counterpart for local batches and also deletes their images on the server.
LINKWELL_API int UnrequestBatch(HBATCH* batch);
LINKWELL_API int DestroyBatch(HBATCH* batch);

// Images.
LINKWELL_API int AddImage(HBATCH batch, const char16_t* imageFile, const char16_t* thumbnailFile,
                          const char16_t* imageServerDir, const char16_t* transferScheme, int inputMedia,
                          bool deleteSource, HIMAGE* image);
LINKWELL_API int GetImage(HIMAGE image, char16_t* path, unsigned int size);
LINKWELL_API int GetThumbnail(HIMAGE image, char16_t* path, unsigned int size);
LINKWELL_API int RemoveImage(HBATCH batch, bool deleteFileCopies, HIMAGE* image);
LINKWELL_API int SendImage(HIMAGE image);

// Jobs and events.
LINKWELL_API int GetJobList(HBATCH batch, int workType, HJOB* jobs, unsigned int capacity,
                            unsigned int* count);
LINKWELL_API int GetJobImageList(HJOB job, HIMAGE* images, unsigned int capacity, unsigned int* count);
LINKWELL_API int AddOrderJob(HBATCH batch, int workType, int paperSurface, int printWidth, int quantity,
                             HJOB* job);
LINKWELL_API int AddImageJob(HIMAGE image, int workType, int paperSurface, int printWidth, int quantity,
                             HJOB* job);
LINKWELL_API int RemoveJob(HJOB* job);
LINKWELL_API int FinishJob(HJOB* job);
LINKWELL_API int GetBatchEventList(HBATCH batch, HEVENT* events, unsigned int capacity, unsigned int* count);
LINKWELL_API int GetOrderEventList(HBATCH batch, HEVENT* events, unsigned int capacity, unsigned int* count);
LINKWELL_API int AddBatchEvent(HBATCH batch, int eventType, const char16_t* messageCode,
                               const char16_t* messageText, HEVENT* event);
LINKWELL_API int AddOrderEvent(HBATCH batch, int eventType, const char16_t* messageCode,
                               const char16_t* messageText, HEVENT* event);

// Attributes: one family per record kind and direction, one member per value form. The string
// getters take the buffer's size in bytes (Str) or in 16-bit characters (WStr).
#define LINKWELL_ATTY_FAMILY(Kind, Handle)                                                         \
  LINKWELL_API int Get##Kind##AttyInt(Handle h, int attyId, int* value);                           \
  LINKWELL_API int Get##Kind##AttyUInt(Handle h, int attyId, unsigned int* value);                 \
  LINKWELL_API int Get##Kind##AttyBool(Handle h, int attyId, bool* value);                         \
  LINKWELL_API int Get##Kind##AttyStr(Handle h, int attyId, char* buffer, unsigned int size);      \
  LINKWELL_API int Get##Kind##AttyWStr(Handle h, int attyId, char16_t* buffer, unsigned int size); \
  LINKWELL_API int Set##Kind##AttyInt(Handle h, int attyId, int value);                            \
  LINKWELL_API int Set##Kind##AttyUInt(Handle h, int attyId, unsigned int value);                  \
  LINKWELL_API int Set##Kind##AttyBool(Handle h, int attyId, bool value);                          \
  LINKWELL_API int Set##Kind##AttyStr(Handle h, int attyId, const char* value);                    \
  LINKWELL_API int Set##Kind##AttyWStr(Handle h, int attyId, const char16_t* value);

// Each line declares ten functions, five getters and five setters. C linkage allows no
// overloading, so the value form has to be part of the name, as in GetBatchAttyInt and
// GetBatchAttyWStr.
LINKWELL_ATTY_FAMILY(Batch, HBATCH)
LINKWELL_ATTY_FAMILY(Order, HBATCH)
LINKWELL_ATTY_FAMILY(Image, HIMAGE)
LINKWELL_ATTY_FAMILY(Job, HJOB)
LINKWELL_ATTY_FAMILY(Event, HEVENT)

#undef LINKWELL_ATTY_FAMILY

#ifdef __cplusplus
}  // extern "C"

// The overloaded names, forwarding to the exported members.
#define LINKWELL_ATTY_OVERLOADS(Kind, Handle)                                                             \
  inline int Get##Kind##Atty(Handle h, int id, int* v) { return Get##Kind##AttyInt(h, id, v); }           \
  inline int Get##Kind##Atty(Handle h, int id, unsigned int* v) { return Get##Kind##AttyUInt(h, id, v); } \
  inline int Get##Kind##Atty(Handle h, int id, bool* v) { return Get##Kind##AttyBool(h, id, v); }         \
  inline int Get##Kind##Atty(Handle h, int id, char* b, unsigned int n) {                                 \
    return Get##Kind##AttyStr(h, id, b, n);                                                               \
  }                                                                                                       \
  inline int Get##Kind##Atty(Handle h, int id, char16_t* b, unsigned int n) {                             \
    return Get##Kind##AttyWStr(h, id, b, n);                                                              \
  }                                                                                                       \
  inline int Set##Kind##Atty(Handle h, int id, int v) { return Set##Kind##AttyInt(h, id, v); }            \
  inline int Set##Kind##Atty(Handle h, int id, unsigned int v) { return Set##Kind##AttyUInt(h, id, v); }  \
  inline int Set##Kind##Atty(Handle h, int id, bool v) { return Set##Kind##AttyBool(h, id, v); }          \
  inline int Set##Kind##Atty(Handle h, int id, const char* v) { return Set##Kind##AttyStr(h, id, v); }    \
  inline int Set##Kind##Atty(Handle h, int id, const char16_t* v) { return Set##Kind##AttyWStr(h, id, v); }

// These wrappers stand outside the extern "C" block because they overload. The argument type picks
// the member: an unsigned int* goes to the UInt getter, a plain 0 to the Int setter. A bare
// nullptr fits both string setters and a size_t fits several number forms equally, so such calls
// need a cast to compile.
LINKWELL_ATTY_OVERLOADS(Batch, HBATCH)
LINKWELL_ATTY_OVERLOADS(Order, HBATCH)
LINKWELL_ATTY_OVERLOADS(Image, HIMAGE)
LINKWELL_ATTY_OVERLOADS(Job, HJOB)
LINKWELL_ATTY_OVERLOADS(Event, HEVENT)

#undef LINKWELL_ATTY_OVERLOADS
#endif
