// Controls of dialog templates made from a class identifier: the item's window class is the
// braced identifier, the template makes a plain window there, and the site creates the object
// through COM and lets it put its own window inside that one.
#pragma once

#include "afx/wnd.h"
#include "com/objidl.h"
#include "com/uuidof.h"

class QWidget;

// What a control object offers its site: its window, made inside the site's.
struct IAfxControlWindow : public IUnknown {
  STDMETHOD(CreateControlWindow)(QWidget* site, QWidget** window) PURE;

 protected:
  ~IAfxControlWindow() = default;
};
VELMORA_INTERFACE_IID(IAfxControlWindow, "6C0E7A31-5B2D-4F0B-9E61-3D1A2B7C4E90");

// Makes the object of the template item with this id (the item's class names it) and its window
// over the item; the object lives as long as the item's window. False when the item is none, its
// class is no identifier, or the object cannot be made.
BOOL AfxCreateControlSite(CWnd* dialog, UINT templateId, UINT controlId);
// The object of a control made by AfxCreateControlSite (no new reference); null for others.
IUnknown* AfxGetControlUnknown(CWnd* control);
