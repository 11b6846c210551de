/*
 * Creates COM objects for the control items of a dialog and keeps one reference to each under its
 * site widget. The class comes from the item's windowClass text in the dialog template, the place
 * from the live dialog item, so both must exist. AfxGetControlUnknown looks the object up by the
 * same widget.
 */
#include "afx/olecontrolsite.h"

#include <QHBoxLayout>
#include <QObject>
#include <QWidget>
#include <map>

#include "afx/dialog.h"
#include "com/combase.h"
#include "com/comptr.h"

namespace {

// One object per site window, released when that window goes.
std::map<const QWidget*, CComPtr<IUnknown>>& ControlSites() {
  // The map is never deleted, so widgets destroyed late during program exit can still take out
  // their entries.
  static auto* sites = new std::map<const QWidget*, CComPtr<IUnknown>>;
  return *sites;
}

}  // namespace

BOOL AfxCreateControlSite(CWnd* dialog, UINT templateId, UINT controlId) {
  const DialogTemplate* tmpl = AfxFindDialogTemplate(templateId);
  CWnd* item = dialog ? dialog->GetDlgItem((int)controlId) : nullptr;
  if (!tmpl || !item || !item->GetWidget()) return FALSE;
  const DialogItemTemplate* found = nullptr;
  for (const DialogItemTemplate& candidate : tmpl->items)
    if (candidate.id == controlId) found = &candidate;
  CLSID clsid{};
  if (!found || !found->windowClass || FAILED(CLSIDFromString(found->windowClass, &clsid))) return FALSE;
  CComPtr<IUnknown> object;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&object)) ||
      !object)
    return FALSE;
  QWidget* site = item->GetWidget();
  CComPtr<IAfxControlWindow> windowed;
  // A window is optional: an object that offers none, or fails to create it, is still recorded and
  // the call succeeds.
  if (SUCCEEDED(object->QueryInterface(IID_IAfxControlWindow, (void**)&windowed)) && windowed) {
    QWidget* window = nullptr;
    if (SUCCEEDED(windowed->CreateControlWindow(site, &window)) && window) {
      auto* layout = new QHBoxLayout(site);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(window);
    }
  }
  ControlSites()[site] = object;
  // The key is the widget's address, which a later widget may get again, so the entry must go with
  // the widget. Erasing it drops the map's reference.
  QObject::connect(site, &QObject::destroyed, [site] { ControlSites().erase(site); });
  return TRUE;
}

IUnknown* AfxGetControlUnknown(CWnd* control) {
  if (!control) return nullptr;
  const auto found = ControlSites().find(control->GetWidget());
  // No reference is added for the caller, who must call AddRef to keep the object beyond the life
  // of the site.
  return found == ControlSites().end() ? nullptr : found->second.p;
}
