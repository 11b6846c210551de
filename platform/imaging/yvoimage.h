// The imaging engine's published classes and interfaces, gathered in one place. Slots are
// numbered from 0 with IUnknown's three; a "Reserved" slot keeps the numbers of the
// operations callers reach by position. An operation the engine does not carry out yet
// answers E_NOTIMPL.
#pragma once

#include "com/combase.h"
#include "imaging/textitem.h"
#include "imaging/yvoframe.h"
#include "oleaut/oleauto.h"
#include "win32/types.h"

struct IStorage;

namespace yvoImage {

// ---- classes ---------------------------------------------------------------------------
DEFINE_GUID_TEXT(CLSID_Raster, "A572BAD2-E936-11D0-B5D8-A0332E90214F");
DEFINE_GUID_TEXT(CLSID_VectorGraphic, "A572BAD6-E936-11D0-B5D8-A0332E90214F");
DEFINE_GUID_TEXT(CLSID_PdfDocument, "A572BAC2-E936-11D0-B5D8-A0332E90214F");
// The same class reads picture files' headers (IBitmapFile).
inline constexpr CLSID CLSID_BitmapFile = CLSID_PdfDocument;
DEFINE_GUID_TEXT(CLSID_Layout, "305D0C82-B6B2-11D0-B5D8-A0332E90214F");
DEFINE_GUID_TEXT(CLSID_ImageHolder, "305D0C86-B6B2-11D0-B5D8-A0332E90214F");
DEFINE_GUID_TEXT(CLSID_ImageHolder2, "305D0C8A-B6B2-11D0-B5D8-A0332E90214F");
DEFINE_GUID_TEXT(CLSID_DesignTemplate, "305D0C8E-B6B2-11D0-B5D8-A0332E90214F");
DEFINE_GUID_TEXT(CLSID_Renderer, "305D0C96-B6B2-11D0-B5D8-A0332E90214F");
DEFINE_GUID_TEXT(CLSID_Text, "305D0C9E-B6B2-11D0-B5D8-A0332E90214F");
DEFINE_GUID_TEXT(CLSID_ImageSet, "305D0CA6-B6B2-11D0-B5D8-A0332E90214F");
DEFINE_GUID_TEXT(CLSID_Barcode, "305D0CAC-B6B2-11D0-B5D8-A0332E90214F");
DEFINE_GUID_TEXT(CLSID_Fill, "96B489B0-0CE3-42CC-ADEE-BB0F49E5C113");
DEFINE_GUID_TEXT(CLSID_Lut, "12B65E10-171C-11D3-BD0F-0080C8E4AFC3");
DEFINE_GUID_TEXT(CLSID_LutEditor, "12B65E20-171C-11D3-BD0F-0080C8E4AFC3");
DEFINE_GUID_TEXT(CLSID_ChromaKeyProfiles, "F72E8A50-0066-44AA-A6C4-59F1E0DB8889");
// Names design code uses for two of the classes above: a design template is the composite
// image that holds a page's items, and the renderer class makes the item lists a parse fills.
inline constexpr CLSID CLSID_CompositeImage = CLSID_DesignTemplate;
inline constexpr CLSID CLSID_ItemList = CLSID_Renderer;

// ---- formats (the engine's own codes) --------------------------------------------------
enum RasterFormat : LONG {
  kFormatByExtension = 0,
  kFormatTiff = 3,
  kFormatTarga = 4,
  kFormatBmp = 6,
  kFormatJpeg = 10,      // lossless (PNG) instead when the raster's lossless flag is set
  kFormatJpegFile = 17,  // as 10, for files
  kFormatPng = 75,
};

// The quality argument of a JPEG save is a level code, not a percentage: 0 the encoder's
// default, 1 best, 2 high (the print settings' default), 3 normal, 4 low. Callers that hand
// a percentage (5 to 100) keep it.
int JpegQualityFromLevel(LONG level);

// An image's page size: a frame size record (units, width, height, angle).
using ImageSize = TYvoSize;

struct IBitmapProcess;
struct IImage;

// ---- raster picture --------------------------------------------------------------------
// Pixels are 24-bit colour with an optional 8-bit alpha channel.
struct IRaster : public IUnknown {
  STDMETHOD(Create)(LONG width, LONG height, LONG bits, LONG flags) PURE;  // 3
  STDMETHOD(get_Width)(LONG* width) PURE;                                  // 4
  STDMETHOD(get_Height)(LONG* height) PURE;                                // 5
  STDMETHOD(GetDC)(HDC* dc) PURE;                                          // 6
  STDMETHOD(ReleaseDC)(HDC dc) PURE;                                       // 7
  STDMETHOD(AttachBitmap)(void* bitmap) PURE;                              // 8
  // First memory-estimate query: a reduced display copy is kept beside the pixels.
  STDMETHOD(get_HasDisplayCopy)(VARIANT_BOOL* yes) PURE;  // 9
  // Empties the raster; flags 0 drops pixels, mask and settings alike.
  STDMETHOD(Clear)(LONG flags) PURE;    // 10
  STDMETHOD(LoadFile)(BSTR path) PURE;  // 11
  // Second memory-estimate query: the pixels carry an alpha channel.
  STDMETHOD(get_HasAlpha)(VARIANT_BOOL* yes) PURE;  // 12
  STDMETHOD(Reserved13)() PURE;
  STDMETHOD(Reserved14)() PURE;
  // Copies the pixels of a bitmap handle (a DIB section of the class library) and frees the
  // bitmap: the raster takes it over.
  STDMETHOD(LoadBitmapHandle)(void* bitmap) PURE;  // 15
  STDMETHOD(Reserved16)() PURE;
  STDMETHOD(Reserved17)() PURE;
  STDMETHOD(Reserved18)() PURE;
  STDMETHOD(Reserved19)() PURE;
  STDMETHOD(Reserved20)() PURE;
  STDMETHOD(CopyFrom)(IRaster* source) PURE;  // 21
  // Takes over the pixels of another raster of the engine; E_INVALIDARG for a foreign picture.
  STDMETHOD(Assign)(IUnknown* picture) PURE;  // 22
  // Keeps at most budget pixels, scaled down with the aspect ratio kept, in 24-bit colour (the
  // only depth taken; transparency stays); a picture within the budget is left as it is.
  STDMETHOD(LimitPixels)(LONG budget, LONG bits) PURE;  // 23
  STDMETHOD(Reserved24)() PURE;
  STDMETHOD(Reserved25)() PURE;
  STDMETHOD(Reserved26)() PURE;
  STDMETHOD(SaveFile)(BSTR path, LONG format, LONG bits, LONG quality) PURE;  // 27
  // Turns clockwise by a fraction of a full turn; the uncovered corners become white.
  STDMETHOD(Rotate)(float turns) PURE;  // 28
  // Makes pixels of a hue range transparent: hue, hue half-width and softness as fractions of
  // a full circle, then the least saturation and the least value that are keyed.
  STDMETHOD(KeyByHue)
  (float hue, float width, float softness, float minSaturation, float minValue) PURE;  // 29
  STDMETHOD(ResampleDraft)(LONG width, LONG height, LONG bits) PURE;                   // 30
  STDMETHOD(Reserved31)() PURE;
  STDMETHOD(Resample)(LONG width, LONG height, LONG bits) PURE;  // 32
  STDMETHOD(Scale)(double factor) PURE;                          // 33
  STDMETHOD(Reserved34)() PURE;
  STDMETHOD(Reserved35)() PURE;
  // Turns by a fraction of a full turn, counter-clockwise: 0.25 is a quarter turn to the left.
  STDMETHOD(RotateTurns)(float turns) PURE;  // 36
  // Reduces the colours to a 256-entry palette; the raster keeps its 24-bit form.
  STDMETHOD(ReducePalette)() PURE;  // 37
  // A mask picture made in two steps: the raster whose transparency (or grey levels) it shows,
  // then the build, after which this raster holds the mask as grey levels, white where the
  // source is transparent, and saves as a grey picture when asked for 0 bits.
  STDMETHOD(SetMaskSource)(IRaster* source) PURE;  // 38
  STDMETHOD(BuildMask)() PURE;                     // 39
  STDMETHOD(Reserved40)() PURE;
  STDMETHOD(Reserved41)() PURE;
  STDMETHOD(Reserved42)() PURE;
  STDMETHOD(Reserved43)() PURE;
  STDMETHOD(put_ForceLossless)(VARIANT_BOOL yes) PURE;   // 44
  STDMETHOD(get_ForceLossless)(VARIANT_BOOL* yes) PURE;  // 45
  STDMETHOD(ClearMask)() PURE;                           // 46
  // How the raster persists itself in streams: form 0 lossless, 1 JPEG at the quality level
  // (a raster with alpha stays lossless).
  STDMETHOD(SetStorageForm)(LONG form, LONG quality) PURE;  // 47
  STDMETHOD(SetTransparentColor)(COLORREF color) PURE;      // 48
  STDMETHOD(SetMask)(IRaster* mask) PURE;                   // 49
  // Runs a processor over every row; mode 1 writes the rows back.
  STDMETHOD(Process)(IBitmapProcess* processor, LONG mode) PURE;  // 50
  // The engine's own serialisation at the stream's position: deterministic bytes.
  STDMETHOD(SaveToStream)(IStream* stream) PURE;    // 51
  STDMETHOD(LoadFromStream)(IStream* stream) PURE;  // 52

 protected:
  ~IRaster() = default;
};
VELMORA_INTERFACE_IID(IRaster, "A572BAD3-E936-11D0-B5D8-A0332E90214F");

// The transparency of a raster as a grey raster of its size, white where opaque; S_FALSE and
// no raster when it has none.
struct IRasterMask : public IUnknown {
  STDMETHOD(GetMask)(IRaster** mask) PURE;  // 3

 protected:
  ~IRasterMask() = default;
};
VELMORA_INTERFACE_IID(IRasterMask, "6643C860-5C77-49EF-A0BA-63B50CE33852");

// The raster's second interface: picture files and streams in numbered formats.
struct IRasterEx : public IRaster {
  STDMETHOD(Reserved53)() PURE;
  STDMETHOD(Reserved54)() PURE;
  STDMETHOD(Reserved55)() PURE;
  STDMETHOD(Reserved56)() PURE;
  STDMETHOD(Reserved57)() PURE;
  STDMETHOD(Reserved58)() PURE;
  STDMETHOD(Reserved59)() PURE;
  STDMETHOD(Reserved60)() PURE;
  STDMETHOD(Reserved61)() PURE;
  STDMETHOD(Reserved62)() PURE;
  STDMETHOD(Reserved63)() PURE;
  STDMETHOD(Reserved64)() PURE;
  STDMETHOD(Reserved65)() PURE;
  STDMETHOD(Reserved66)() PURE;
  // A picture file's bytes (any format the engine reads) from the stream's position.
  STDMETHOD(LoadStream)(IStream* stream, LONG flags) PURE;    // 67
  STDMETHOD(WriteStream)(IStream* stream, LONG format) PURE;  // 68
  STDMETHOD(WriteFile)(BSTR path, LONG format) PURE;          // 69
  STDMETHOD(LoadBlob)(VARIANT blob, LONG flags) PURE;         // 70

 protected:
  ~IRasterEx() = default;
};
VELMORA_INTERFACE_IID(IRasterEx, "916CFD04-2A0A-11D3-BD11-00608C84C060");

// The resolution written into saved files, in dots per inch.
struct IRasterResolution : public IUnknown {
  STDMETHOD(SetResolution)(LONG xDpi, LONG yDpi) PURE;  // 3

 protected:
  ~IRasterResolution() = default;
};
VELMORA_INTERFACE_IID(IRasterResolution, "E947D97C-DC72-4597-B79C-3B9740F7F470");

// Reduces the colours to a palette of at most that many entries (2 to 256).
struct IColorReduction : public IUnknown {
  STDMETHOD(ReduceColors)(LONG colors) PURE;  // 3

 protected:
  ~IColorReduction() = default;
};
VELMORA_INTERFACE_IID(IColorReduction, "A17941B4-164D-4026-BE23-5363D6846F2A");

// A picture file's format and size, read from its header without loading the pixels.
struct IBitmapFile : public IUnknown {
  STDMETHOD(Load)(LPCWSTR path) PURE;            // 3
  STDMETHOD(get_Format)(LONG* format) PURE;      // 4: the engine's format code, 0 unknown
  STDMETHOD(get_BitsPerPixel)(LONG* bits) PURE;  // 5: 8 for grey, 24 colour, 32 with alpha
  STDMETHOD(get_Width)(LONG* width) PURE;        // 6
  STDMETHOD(get_Height)(LONG* height) PURE;      // 7

 protected:
  ~IBitmapFile() = default;
};
VELMORA_INTERFACE_IID(IBitmapFile, "A572BAC3-E936-11D0-B5D8-A0332E90214F");

// Four 256-byte tables in one VARIANT (VT_ARRAY | VT_UI1, 1024 bytes): the tone table
// applied to every channel first, then the red, green and blue tables.
struct ILutApply : public IUnknown {
  STDMETHOD(ApplyLut)(VARIANT tables) PURE;  // 3

 protected:
  ~ILutApply() = default;
};
VELMORA_INTERFACE_IID(ILutApply, "916CFD00-2A0A-11D3-BD11-00608C84C060");

// Flips and quarter turns of the pixels in place.
struct IImageTools : public IUnknown {
  STDMETHOD(Flip)(VARIANT_BOOL vertical, VARIANT_BOOL horizontal) PURE;  // 3
  STDMETHOD(Orient)(LONG quarterTurns) PURE;                             // 4
  // Unsharp masking with a square kernel of 3, 5 or 7 pixels; strength in percent.
  STDMETHOD(Sharpen)(LONG kernel, LONG strength) PURE;  // 5

 protected:
  ~IImageTools() = default;
};
VELMORA_INTERFACE_IID(IImageTools, "916CFD01-2A0A-11D3-BD11-00608C84C060");

// Saturation change: 0 keeps, -1 removes the colour, positive factors strengthen it.
struct ISaturation : public IUnknown {
  STDMETHOD(SetSaturation)(float factor) PURE;  // 3

 protected:
  ~ISaturation() = default;
};
VELMORA_INTERFACE_IID(ISaturation, "51965FFE-61C7-42D7-BCFB-A440B6FFE625");

struct IRotateBackground : public IUnknown {
  STDMETHOD(RotateWithBackground)(float turns, LONG flags, COLORREF background) PURE;  // 3

 protected:
  ~IRotateBackground() = default;
};
VELMORA_INTERFACE_IID(IRotateBackground, "A0AC3036-5123-4F4B-9F31-2B8400989726");

struct IKeyByProfile : public IUnknown {
  STDMETHOD(KeyByProfile)(BSTR profile) PURE;  // 3

 protected:
  ~IKeyByProfile() = default;
};
VELMORA_INTERFACE_IID(IKeyByProfile, "FB5B9AA8-0A58-4E32-980E-C47575395D83");

// Regions after keying, each " %i %i %i %i %i": shape (0 rectangle, 1 ellipse), then left,
// top, right and bottom in thousandths of the picture before the turn by angle.
struct IKeyRegions : public IUnknown {
  STDMETHOD(KeyRegions)(BSTR opaque, BSTR garbage, float angle) PURE;  // 3

 protected:
  ~IKeyRegions() = default;
};
VELMORA_INTERFACE_IID(IKeyRegions, "24C868C0-B568-4837-BF5B-9E1991DAE887");

// The named keying profiles and their background colours.
struct IChromaKeyProfiles : public IUnknown {
  STDMETHOD(put_Profile)(BSTR profile) PURE;             // 3
  STDMETHOD(get_BackgroundColor)(COLORREF* color) PURE;  // 4

 protected:
  ~IChromaKeyProfiles() = default;
};
VELMORA_INTERFACE_IID(IChromaKeyProfiles, "F72E8A52-0066-44AA-A6C4-59F1E0DB8890");

// ---- look-up tables --------------------------------------------------------------------
struct ILut : public IUnknown {
  STDMETHOD(Reserved3)() PURE;
  STDMETHOD(Reserved4)() PURE;
  STDMETHOD(Reserved5)() PURE;
  STDMETHOD(Reserved6)() PURE;
  STDMETHOD(Reserved7)() PURE;
  STDMETHOD(Reserved8)() PURE;
  STDMETHOD(Reserved9)() PURE;
  STDMETHOD(Reserved10)() PURE;
  STDMETHOD(put_Mode)(LONG mode) PURE;       // 11: 1 or 2
  STDMETHOD(put_Data)(VARIANT tables) PURE;  // 12: the ILutApply form, as the editor sets it
  STDMETHOD(Reserved13)() PURE;
  STDMETHOD(Reserved14)() PURE;
  STDMETHOD(Reserved15)() PURE;
  STDMETHOD(Reserved16)() PURE;
  STDMETHOD(Reserved17)() PURE;
  STDMETHOD(Reserved18)() PURE;
  STDMETHOD(Reserved19)() PURE;
  STDMETHOD(GetData)(VARIANT* tables) PURE;  // 20: the ILutApply form

 protected:
  ~ILut() = default;
};
VELMORA_INTERFACE_IID(ILut, "12B65E11-171C-11D3-BD0F-0080C8E4AFC3");

struct ILutEditor : public IUnknown {
  STDMETHOD(Reserved3)() PURE;
  STDMETHOD(Reserved4)() PURE;
  STDMETHOD(Reserved5)() PURE;
  STDMETHOD(Reserved6)() PURE;
  STDMETHOD(Reserved7)() PURE;
  STDMETHOD(Reserved8)() PURE;
  STDMETHOD(Reserved9)() PURE;
  STDMETHOD(Reserved10)() PURE;
  STDMETHOD(Reserved11)() PURE;
  STDMETHOD(Reserved12)() PURE;
  STDMETHOD(Reserved13)() PURE;
  STDMETHOD(Reserved14)() PURE;
  STDMETHOD(Reserved15)() PURE;
  STDMETHOD(Reserved16)() PURE;
  STDMETHOD(Reserved17)() PURE;
  STDMETHOD(Reserved18)() PURE;
  STDMETHOD(Reserved19)() PURE;
  STDMETHOD(Reserved20)() PURE;
  STDMETHOD(get_Lut)(ILut** lut) PURE;  // 21: the edited table
  STDMETHOD(put_Lut)(ILut* lut) PURE;   // 22: the table to edit

 protected:
  ~ILutEditor() = default;
};
VELMORA_INTERFACE_IID(ILutEditor, "12B65E21-171C-11D3-BD0F-0080C8E4AFC3");

// ---- processors the system supplies ----------------------------------------------------
struct IBitmapProcess : public IUnknown {
  STDMETHOD(GetName)(BSTR* name) PURE;                        // 3
  STDMETHOD(GetParameter)(SHORT index, VARIANT* value) PURE;  // 4
  STDMETHOD(Begin)() PURE;                                    // 5
  STDMETHOD(End)() PURE;                                      // 6

 protected:
  ~IBitmapProcess() = default;
};
VELMORA_INTERFACE_IID(IBitmapProcess, "B9221BD0-E936-11D0-B5D8-A0332E90214F");

// Byte places of red, green and blue inside a 3-byte pixel.
struct ChannelOrder {
  LONG red;
  LONG green;
  LONG blue;
};

// A row as handed to ProcessRow: a 16-bit byte count n, then n bytes of 3-byte pixels.
struct IBitmapProcessRaster : public IUnknown {
  STDMETHOD(GetFlags)(LONG* flags) PURE;                 // 3
  STDMETHOD(GetChannelOrder)(ChannelOrder* order) PURE;  // 4
  STDMETHOD(GetBorder)(LONG* pixels) PURE;               // 5
  STDMETHOD(ProcessRow)(LONG row, BYTE* data) PURE;      // 6

 protected:
  ~IBitmapProcessRaster() = default;
};
VELMORA_INTERFACE_IID(IBitmapProcessRaster, "B9221BD2-E936-11D0-B5D8-A0332E90214F");

// ---- composed images -------------------------------------------------------------------
// The mode of a drawing (IImage::Render, IRenderWithCallback::Draw) that a page's designer is
// shown: holes, labelled holes and layout frames that hold no picture show where it goes, with a
// light wash inside an outline. Printing and previews never ask for it.
constexpr LONG kDrawPicturePlaces = 0x02;

struct IImage : public IUnknown {
  STDMETHOD(GetContentKey)(BYTE key[16]) PURE;     // 3
  STDMETHOD(GetSize)(ImageSize* size) PURE;        // 4
  STDMETHOD(SetSize)(const ImageSize* size) PURE;  // 5
  STDMETHOD(Parse)
  (IUnknown* collector, LONG reserved, const void* mapping, const void* frame, const void* clip,
   LONG flags) PURE;                                                                                 // 6
  STDMETHOD(Clone)(IImage** copy) PURE;                                                              // 7
  STDMETHOD(Save)(IStream* stream, LONG format, LONG reserved, LONG flags) PURE;                     // 8
  STDMETHOD(Update)(LONG flags) PURE;                                                                // 9
  STDMETHOD(Draw)(HDC dc, const RECT* target, const RECT* source, DWORD rop) PURE;                   // 10
  STDMETHOD(Render)(HDC dc, void* renderRecord, void* placement, void* parameters, LONG mode) PURE;  // 11
  STDMETHOD(EnumNamedValues)(IUnknown** names) PURE;                                                 // 12
  STDMETHOD(SetNamedValue)(BSTR name, VARIANT value) PURE;                                           // 13
  STDMETHOD(GetNamedValue)(BSTR name, VARIANT* value) PURE;                                          // 14
  // Brings the image up to date with what it shows (holders after their content changed).
  STDMETHOD(Refresh)(LONG flags) PURE;  // 15
  // Readies a holder once its picture, mask, background, crop and named values are set.
  STDMETHOD(Prepare)(LONG flags) PURE;  // 16
  // Fills an item list with the items inside a rectangle given in fractions of the image
  // (0, 0, 1, 1 for all of it), measured in the given frame.
  STDMETHOD(ListItems)(IUnknown* list, const void* rectangle, const void* frame, LONG flags) PURE;  // 17
  // How a picture takes its area (FillMode); pictures without one answer E_NOTIMPL.
  STDMETHOD(GetFillMode)(LONG* mode) PURE;  // 18
  STDMETHOD(SetFillMode)(LONG mode) PURE;   // 19
  STDMETHOD(Reserved20)() PURE;
  STDMETHOD(Reserved21)() PURE;
  STDMETHOD(Reserved22)() PURE;
  STDMETHOD(Reserved23)() PURE;
  STDMETHOD(Reserved24)() PURE;
  STDMETHOD(Reserved25)() PURE;
  STDMETHOD(Reserved26)() PURE;
  STDMETHOD(Reserved27)() PURE;
  // Drawing for devices whose colour set-up the caller has already made.
  STDMETHOD(DrawOnDevice)(HDC dc, void* renderRecord, void* placement, void* parameters) PURE;  // 28

  // Design code's names for the operations above.
  HRESULT GetDigest(BYTE digest[16]) { return GetContentKey(digest); }
  HRESULT GetProperty(BSTR name, VARIANT* value) { return GetNamedValue(name, value); }
  HRESULT SetProperty(BSTR name, VARIANT value) { return SetNamedValue(name, value); }

 protected:
  ~IImage() = default;
};
VELMORA_INTERFACE_IID(IImage, "305D0C51-B6B2-11D0-B5D8-A0332E90214F");

struct IContentKey : public IUnknown {
  STDMETHOD(SetContentKey)(const BYTE key[16]) PURE;  // 3

 protected:
  ~IContentKey() = default;
};
VELMORA_INTERFACE_IID(IContentKey, "BBFD1EBE-E09F-4DD0-95F4-FE402EF4AD36");

// Events an image raises to its advised sinks.
struct IImageEvents : public IUnknown {
  STDMETHOD(OnChanged)(LONG what) PURE;                 // 3
  STDMETHOD(OnItemChanged)(LONG item, LONG what) PURE;  // 4
  STDMETHOD(OnItemMoved)(LONG item, LONG what) PURE;    // 5

 protected:
  ~IImageEvents() = default;
};
VELMORA_INTERFACE_IID(IImageEvents, "305D0C55-B6B2-11D0-B5D8-A0332E90214F");

// The engine asks for an element's picture only when it draws it.
struct IImageAccessEvents : public IUnknown {
  STDMETHOD_(LONG, OnPictureNeeded)(IUnknown* object) PURE;        // 3
  STDMETHOD_(void, OnPictureReleased)(IUnknown* object) PURE;      // 4
  STDMETHOD_(LONG, OnReserved5)(IUnknown* object) PURE;            // 5
  STDMETHOD_(void, OnReserved6)(IUnknown* object) PURE;            // 6
  STDMETHOD_(LONG, OnFullPictureNeeded)(IUnknown* object) PURE;    // 7
  STDMETHOD_(void, OnFullPictureReleased)(IUnknown* object) PURE;  // 8

 protected:
  ~IImageAccessEvents() = default;
};
VELMORA_INTERFACE_IID(IImageAccessEvents, "51B1F5B0-1A78-11D4-920D-0080C8D812CE");

struct IImageParseItem : public IUnknown {
  STDMETHOD(GetOwner)(IImageParseItem** owner) PURE;  // 3
  STDMETHOD(GetObject)(IUnknown** object) PURE;       // 4
  STDMETHOD(GetFrame)(void* frame) PURE;              // 5
  STDMETHOD(GetPlacement)(void* frame) PURE;          // 6
  STDMETHOD(GetClip)(void* clip) PURE;                // 7

  // Design code's names: the owner is the enclosing item, the clip its frame record (a
  // 32-bit kind, a frame, a 16-bit count, then up to eight more frames).
  HRESULT GetParent(IImageParseItem** parent) { return GetOwner(parent); }
  HRESULT GetFrameRecord(void* record) { return GetClip(record); }

 protected:
  ~IImageParseItem() = default;
};
VELMORA_INTERFACE_IID(IImageParseItem, "305D0C9B-B6B2-11D0-B5D8-A0332E90214F");

// Picture holders: the first own operation hands out the held object, the second takes it.
struct IPictureHolder : public IUnknown {
  STDMETHOD(GetSource)(IUnknown** source) PURE;  // 3
  STDMETHOD(SetSource)(IUnknown* source) PURE;   // 4

 protected:
  ~IPictureHolder() = default;
};
VELMORA_INTERFACE_IID(IPictureHolder, "305D0C87-B6B2-11D0-B5D8-A0332E90214F");

struct IPictureHolder2 : public IUnknown {
  STDMETHOD(GetSource)(IUnknown** source) PURE;  // 3
  STDMETHOD(SetSource)(IUnknown* source) PURE;   // 4

 protected:
  ~IPictureHolder2() = default;
};
VELMORA_INTERFACE_IID(IPictureHolder2, "305D0C8B-B6B2-11D0-B5D8-A0332E90214F");

// An object that saves itself into a stream (a kind-2 holder's object).
struct IPersistImage : public IUnknown {
  STDMETHOD(Save)(IStream* stream, LONG flags) PURE;  // 3

 protected:
  ~IPersistImage() = default;
};
VELMORA_INTERFACE_IID(IPersistImage, "916CFD03-2A0A-11D3-BD11-00608C84C060");

// The items a parse collects.
struct IItemCollector : public IUnknown {
  STDMETHOD(get_Count)(LONG* count) PURE;                // 3
  STDMETHOD(Item)(VARIANT index, IUnknown** item) PURE;  // 4: index as VT_I4
  // The design editor drops the entries of items it took off the page.
  STDMETHOD(RemoveAt)(VARIANT index) PURE;  // 5

  HRESULT GetCount(LONG* count) { return get_Count(count); }
  HRESULT GetItem(VARIANT index, IUnknown** item) { return Item(index, item); }

 protected:
  ~IItemCollector() = default;
};
VELMORA_INTERFACE_IID(IItemCollector, "305D0C97-B6B2-11D0-B5D8-A0332E90214F");
// Design code calls the collector its item list.
using IImageItemList = IItemCollector;
inline constexpr IID IID_IImageItemList = IID_IItemCollector;

class IRenderIcmCallback;

// Drawing that calls the system back just before the pixels reach the context.
struct IRenderWithCallback : public IUnknown {
  STDMETHOD(Reserved3)() PURE;
  STDMETHOD(Reserved4)() PURE;
  STDMETHOD(Reserved5)() PURE;
  STDMETHOD(Reserved6)() PURE;
  STDMETHOD(Reserved7)() PURE;
  STDMETHOD(Reserved8)() PURE;
  STDMETHOD(Reserved9)() PURE;
  STDMETHOD(Reserved10)() PURE;
  STDMETHOD(Reserved11)() PURE;
  STDMETHOD(Reserved12)() PURE;
  STDMETHOD(Reserved13)() PURE;
  STDMETHOD(Reserved14)() PURE;
  STDMETHOD(Reserved15)() PURE;
  STDMETHOD(Reserved16)() PURE;
  STDMETHOD(Reserved17)() PURE;
  STDMETHOD(Draw)
  (HDC dc, const RECT* target, const RECT* source, DWORD rop, LONG flags,
   IRenderIcmCallback* callback) PURE;  // 18

 protected:
  ~IRenderWithCallback() = default;
};
VELMORA_INTERFACE_IID(IRenderWithCallback, "B76EA64E-9725-4FBB-BDD9-095B4C0E9BD6");

// Not a COM interface: the engine calls it just before it draws an image on a context.
class IRenderIcmCallback {
 public:
  virtual HRESULT SetupIcm(HDC dc, IImage* image) = 0;

 protected:
  ~IRenderIcmCallback() = default;
};

// ---- composite images and their items ---------------------------------------------------
// Items are addressed by a VARIANT: a VT_I4 (or VT_I2) index, a VT_UNKNOWN holding the
// item's object, or a text naming it. Frames are TYvoFrame records; an item's frame record
// is the engine's 448-byte record that starts with a 32-bit kind and a frame.

// An image that holds items: design templates and the pages composed from them.
struct IImageComposite : public IUnknown {
  // Position may be empty; a null name leaves the item unnamed.
  STDMETHOD(AddItem)
  (VARIANT position, BSTR name, const void* frame, const void* record, IUnknown* object) PURE;  // 3
  // A new item made like the template item, under the name, showing the content.
  STDMETHOD(InsertItem)
  (VARIANT templateItem, VARIANT name, LONG reserved, const void* frame, const void* record,
   IUnknown* content) PURE;                                          // 4
  STDMETHOD(RemoveItem)(VARIANT item) PURE;                          // 5
  STDMETHOD(RemoveAllItems)() PURE;                                  // 6
  STDMETHOD(GetItem)(VARIANT item, IUnknown** object) PURE;          // 7
  STDMETHOD(ReplaceItem)(VARIANT item, IUnknown* replacement) PURE;  // 8
  // Publishes an image under a name for the items that show it by name.
  STDMETHOD(SetNamedImage)(VARIANT name, LONG reserved, IUnknown* image) PURE;  // 9
  STDMETHOD(GetNamedImage)(VARIANT name, IUnknown** image) PURE;                // 10
  // Fills a layout object with the template's layout of that name.
  STDMETHOD(FillLayout)(BSTR name, IUnknown* layout) PURE;  // 11
  STDMETHOD(GetItemCount)(LONG* count) PURE;                // 12
  STDMETHOD(get_ItemName)(VARIANT item, BSTR* name) PURE;   // 13
  // Restacks an item (ItemOrder); items later in the list are drawn over earlier ones.
  STDMETHOD(MoveItem)(VARIANT item, LONG order) PURE;  // 14
  STDMETHOD(Reserved15)() PURE;
  STDMETHOD(Reserved16)() PURE;
  STDMETHOD(GetItemFrame)(VARIANT item, void* frame) PURE;          // 17
  STDMETHOD(SetItemFrame)(VARIANT item, const void* frame) PURE;    // 18
  STDMETHOD(GetItemRecord)(VARIANT item, void* record) PURE;        // 19
  STDMETHOD(SetItemRecord)(VARIANT item, const void* record) PURE;  // 20

 protected:
  ~IImageComposite() = default;
};
VELMORA_INTERFACE_IID(IImageComposite, "305D0C53-B6B2-11D0-B5D8-A0332E90214F");

// How IImageComposite::MoveItem restacks an item.
enum ItemOrder : LONG { ItemUp = 1, ItemDown = 2, ItemToTop = 3, ItemToBottom = 4 };

// Item names of a composite; tweaks and element names are keyed on them.
struct IImageItemNames : public IImageComposite {
  STDMETHOD(Reserved21)() PURE;
  STDMETHOD(Reserved22)() PURE;
  STDMETHOD(Reserved23)() PURE;
  STDMETHOD(Reserved24)() PURE;
  STDMETHOD(Reserved25)() PURE;
  STDMETHOD(Reserved26)() PURE;
  STDMETHOD(Reserved27)() PURE;
  STDMETHOD(Reserved28)() PURE;
  STDMETHOD(GetItemName)(VARIANT item, VARIANT* name) PURE;  // 29: empty when unnamed
  STDMETHOD(SetItemName)(VARIANT item, VARIANT name) PURE;   // 30

 protected:
  ~IImageItemNames() = default;
};
VELMORA_INTERFACE_IID(IImageItemNames, "305D0C70-B6B2-11D0-B5D8-A0332E90214F");

// How a picture takes the area it is given: whole and uncut inside it (fit), covering it and
// cut by it (fill), or drawn to its width and height (stretch).
enum FillMode : LONG { FillFit = 1, FillCover = 2, FillStretch = 3 };

// A holder's settings as IImageHolder hands them out and takes them.
struct ImageHolderSettings {
  LONG fillMode = FillCover;
  LONG reserved[3] = {};
};
static_assert(sizeof(ImageHolderSettings) == 16, "holder settings are a 16-byte record");

// An image hole of a layout: it shows whatever content is set, null until then.
struct IImageHolder : public IUnknown {
  STDMETHOD(GetContent)(IUnknown** content) PURE;  // 3
  STDMETHOD(SetContent)(IUnknown* content) PURE;   // 4: null shows no picture
  STDMETHOD(GetPlacement)(void* placement) PURE;   // 5
  // An ImageHolderSettings record; the fill mode must be one of FillMode.
  STDMETHOD(GetSettings)(void* settings) PURE;        // 6
  STDMETHOD(SetSettings)(const void* settings) PURE;  // 7

 protected:
  ~IImageHolder() = default;
};
VELMORA_INTERFACE_IID(IImageHolder, "305D0C52-B6B2-11D0-B5D8-A0332E90214F");

// Named images kept inside a storage (a design's or a print job's "@Images").
struct IImageSets : public IUnknown {
  // Binds the collection to the storage; later adds and removals act on it.
  STDMETHOD(Load)(IStorage* storage) PURE;                                // 3
  STDMETHOD(Contains)(VARIANT name) PURE;                                 // 4: S_OK or S_FALSE
  STDMETHOD(Item)(VARIANT name, IUnknown** image) PURE;                   // 5
  STDMETHOD(Add)(VARIANT name, IUnknown* image, IUnknown* preview) PURE;  // 6: preview may be null
  STDMETHOD(Remove)(VARIANT name) PURE;                                   // 7

 protected:
  ~IImageSets() = default;
};
VELMORA_INTERFACE_IID(IImageSets, "305D0CA7-B6B2-11D0-B5D8-A0332E90214F");

// The collection's second interface: a fetch that may share the stored image.
struct IImageSetsEx : public IUnknown {
  STDMETHOD(ItemEx)(VARIANT name, LONG shared, LONG flags, IUnknown** image) PURE;  // 3
  // The preview stored with the image; S_FALSE and null when it has none.
  STDMETHOD(Preview)(VARIANT name, IUnknown** preview) PURE;  // 4

 protected:
  ~IImageSetsEx() = default;
};
VELMORA_INTERFACE_IID(IImageSetsEx, "916CFD02-2A0A-11D3-BD11-00608C84C060");

// ---- text items: imaging/textitem.h (included above) ---------------------------------

// ---- identities and kinds of items -----------------------------------------------------
// The digest the engine keeps with an element to recognise content it has rendered before.
struct IImageIdentity : public IUnknown {
  STDMETHOD(SetDigest)(const BYTE digest[16]) PURE;  // 3

 protected:
  ~IImageIdentity() = default;
};

// A design object's type identifier: text, terminator included, in 16 bytes.
struct IImageObjectId : public IUnknown {
  STDMETHOD(GetObjectId)(CHAR id[16]) PURE;  // 3

 protected:
  ~IImageObjectId() = default;
};

// The same identifier through a second interface, asked when the first is missing.
struct IImageObjectIdAlt : public IUnknown {
  STDMETHOD(GetObjectId)(CHAR id[16]) PURE;  // 3

 protected:
  ~IImageObjectIdAlt() = default;
};

// An interface with no methods of its own: what matters is whether an object answers it.
#define YVO_MARKER_INTERFACE(name) \
  struct name : public IUnknown {  \
   protected:                      \
    ~name() = default;             \
  }

// Kinds of items that callers only test for; their settings are named values.
YVO_MARKER_INTERFACE(IAttributeItem);
// Shown while designing, dropped from composed pages.
YVO_MARKER_INTERFACE(IDesignOnlyItem);
// The placeholders of composite templates.
YVO_MARKER_INTERFACE(IBlockArea);
VELMORA_INTERFACE_IID(IBlockArea, "ED234911-D90F-11D3-99FD-0080C8BAD7D8");
YVO_MARKER_INTERFACE(IMainBlockArea);
VELMORA_INTERFACE_IID(IMainBlockArea, "ED234921-D90F-11D3-99FD-0080C8BAD7D8");
YVO_MARKER_INTERFACE(IUnfeaturedArea);
VELMORA_INTERFACE_IID(IUnfeaturedArea, "ED234931-D90F-11D3-99FD-0080C8BAD7D8");
YVO_MARKER_INTERFACE(IFeaturedArea);
// Items that stay obstacles when a page places groups.
YVO_MARKER_INTERFACE(IGroupObstacle);
VELMORA_INTERFACE_IID(IGroupObstacle, "F499BED1-8A63-48EC-BA7C-FC63FAAE71F4");

// ---- effects ---------------------------------------------------------------------------
// The form in which an item's effect list holds any effect.
YVO_MARKER_INTERFACE(IEffect);
VELMORA_INTERFACE_IID(IEffect, "005B6F6A-F7B6-4DCC-9956-C3A2C29EED50");

struct IEffectList : public IUnknown {
  STDMETHOD(GetCount)(LONG* count) PURE;                 // 3
  STDMETHOD(GetItem)(LONG index, IUnknown** item) PURE;  // 4
  STDMETHOD(Clear)() PURE;                               // 5
  STDMETHOD(Add)(IEffect* effect) PURE;                  // 6

 protected:
  ~IEffectList() = default;
};
VELMORA_INTERFACE_IID(IEffectList, "9442E5F2-35E9-11D4-921C-0080C8D812CE");

// ---- identifiers of the engine's own choosing --------------------------------------------
// Callers reach these interfaces only through the engine's objects and never store or send
// their identifiers, so the engine picks them.
VELMORA_INTERFACE_IID(IImageIdentity, "45056AB8-9F10-4C17-8794-8CFE589FD259");
VELMORA_INTERFACE_IID(IImageObjectId, "34CFE587-533C-4C7D-80E0-76EF7531F8B7");
VELMORA_INTERFACE_IID(IImageObjectIdAlt, "28B25206-B95D-485B-9A8C-09518E0554F3");
VELMORA_INTERFACE_IID(IAttributeItem, "C43FA999-885E-4ACA-B64D-F6AF2D07D1CE");
VELMORA_INTERFACE_IID(IDesignOnlyItem, "D1C42FD3-B678-4710-BE32-0F73DAF5143D");
VELMORA_INTERFACE_IID(IFeaturedArea, "4E5B2334-687A-492A-9BA7-4426BD220CB6");

// Registers the engine's classes with the process's COM runtime, once; later calls only
// answer the first call's result.
HRESULT RegisterEngineClasses();

}  // namespace yvoImage
