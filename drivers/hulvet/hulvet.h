// Hulvet: the page images go into a bitmap folder and one order file per job into the
// minilab's order folder, naming for every image its print channel, size, surface, copies and
// back print. The order file is written under a temporary name and renamed when the job
// succeeds. The device's print channels take the place of the framework's papers: each is kept
// as a paper named by its channel number, so that the framework's paper choice and paper list
// serve them.
#pragma once

#include <string>
#include <vector>

#include "framework/driverbase.h"

struct PrintChannel {
  int channel = 0;
  bool metric = false;  // millimetres, else inches
  float width = 0;
  float height = 0;
};

// The paper entry that stands for a channel, and back.
pixdrop::PaperSize ChannelPaper(const PrintChannel& channel);
PrintChannel PaperChannel(const pixdrop::PaperSize& paper);

// "%d %d %g %g" per channel, joined by ";"; pieces without four numbers are skipped.
std::string WriteChannels(const pixdrop::PaperList& channels);
pixdrop::PaperList ParseChannels(const std::string& text);

// The "Channels" value of a settings record.
struct ChannelList {
  pixdrop::PaperList& papers;
};
HRESULT ReadTypedProperty(IPropertyBag* bag, LPCOLESTR key, ChannelList& value, IErrorLog* log);
HRESULT WriteTypedProperty(IPropertyBag* bag, LPCOLESTR key, const ChannelList& value);

struct HulvetSettings : pixdrop::DriverSettings {
  HulvetSettings() { dpi = 250; }

  std::string pathBatch;
  std::string pathImages;
  LONG surface = 1;

  // Loading reads "New Units" after "Surface", saving writes it before.
  void Persist(pixdrop::PropertyPass& pass, bool saving = false) {
    ChannelList channels{papers};
    pass(u"DPI", dpi)(u"Path Batch", pathBatch)(u"Path Images", pathImages)(u"Channels", channels);
    if (saving)
      pass(u"New Units", pixdrop::NewUnits())(u"Surface", surface);
    else
      pass(u"Surface", surface)(u"New Units", pixdrop::NewUnits());
    pass(u"Image Format", imageFormat)(u"Image Quality", imageQuality)(u"ICMProfile", icmProfile)(
        u"Sharpen On", sharpenOn)(u"Sharpen Kernel", sharpenKernel)(u"Sharpen Strength", sharpenStrength);
  }
};

DEFINE_GUID_TEXT(CLSID_Hulvet, "77EEC26A-9D54-47EF-9CDA-63E1325B0FE2");
// Its own type library: registering or removing it must leave the other drivers' alone.
DEFINE_GUID_TEXT(LIBID_Hulvet, "3D9988D6-7039-45A5-8C4A-97DFA732D018");

class CHulvet : public pixdrop::CDriverT<HulvetSettings> {
 public:
  PIXDROP_DRIVER_COM_MAP(CHulvet)

  static const pixdrop::DriverIdentity& Identity();

  STDMETHODIMP get_FileFormat(_FILE_FORMAT* p_ff) override;
  STDMETHODIMP StartJob(BSTR application, BSTR document) override;
  STDMETHODIMP NewPage(BSTR description, BSTR basename, BSTR backprint, float width, float height, int copies,
                       BSTR* p_filename) override;
  STDMETHODIMP EndJob(VARIANT_BOOL success) override;

  // The channel of the next page: 0 until one was chosen in this job.
  int CurrentChannel() const;
  const std::string& OrderName() const { return m_orderName; }

 protected:
  const pixdrop::DriverIdentity& DriverId() const override { return Identity(); }
  HRESULT SaveSettings(IPropertyBag* bag) override;
  bool RunSettingsDialog(HWND parent) override;

 private:
  std::string m_orderName;
  std::string m_finalPath;
  std::string m_tempPath;
  std::string m_imagePrefix;
  pixdrop::CFileWriter m_order;
  int m_pages = 0;
  std::vector<std::string> m_images;
};
