// A function-interface library that lacks SendImage, for the driver's missing-entry case. Every
// entry it has refuses as an internal failure.
#define STUB_API extern "C" __attribute__((visibility("default")))

// The handle types are declared but not defined, since only pointers to them pass through.
// Separate types keep batch, image and job handles from being mixed up.
struct HBATCH__;
struct HIMAGE__;
struct HJOB__;

// The entries have C linkage, so each is exported under its plain name and can be looked up by it.
STUB_API int SetPathOptions(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                            const char16_t*, const char16_t*, const char16_t*, const char16_t*) {
  return 2;
}
STUB_API int SetConnectionOptions(const char16_t*, const char16_t*, int, int) { return 2; }
STUB_API int SetClientOptions(int, int, const char16_t*, int, const char16_t*, const char16_t*,
                              const char16_t*, bool) {
  return 2;
}
STUB_API int CheckConnection(const char16_t*, const char16_t*, int) { return 2; }
STUB_API int StartLW() { return 2; }
STUB_API int StopLW() { return 2; }
// Fails without writing the handle, so the caller's variable keeps its former value.
STUB_API int CreateBatch(int, int, int, HBATCH__**) { return 2; }
STUB_API int SetOrderAttyBool(HBATCH__*, int, bool) { return 2; }
STUB_API int SetOrderAttyInt(HBATCH__*, int, int) { return 2; }
STUB_API int SetOrderAttyWStr(HBATCH__*, int, const char16_t*) { return 2; }
// The handle is passed by address here too and stays unchanged on this refusal.
STUB_API int SendBatch(HBATCH__**) { return 2; }
STUB_API int DestroyBatch(HBATCH__**) { return 2; }
STUB_API int AddImage(HBATCH__*, const char16_t*, const char16_t*, const char16_t*, const char16_t*, int,
                      bool, HIMAGE__**) {
  return 2;
}
STUB_API int AddImageJob(HIMAGE__*, int, int, int, int, HJOB__**) { return 2; }
STUB_API int SetJobAttyInt(HJOB__*, int, int) { return 2; }
STUB_API int SetJobAttyWStr(HJOB__*, int, const char16_t*) { return 2; }
