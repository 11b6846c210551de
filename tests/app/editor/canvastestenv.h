// A canvas in a host window over a composite of the engine, a user that records what it is told,
// and real Qt input for it.
#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/designersettings.h"
#include "editor/imagecompositectrl.h"
#include "imaging/designimage.h"

class RecordingUser : public CImageCompositeCtrlUser {
 public:
  void OnCompositeMouseDown() override { calls.push_back("MouseDown"); }
  void OnCompositeEdit() override { calls.push_back("Edit"); }
  void OnCompositeDragStart() override { calls.push_back("DragStart"); }
  void OnCompositeDragMove() override { calls.push_back("DragMove"); }
  void OnCompositeDragEnd() override { calls.push_back("DragEnd"); }
  void OnCompositeSelectionChanged() override { calls.push_back("SelectionChanged"); }
  void OnCompositeFrameMoving(VARIANT* frame, int32_t handle) override;
  void OnCompositeImageChanged() override { calls.push_back("ImageChanged"); }
  void OnCompositeBeginMultiple() override { calls.push_back("BeginMultiple"); }
  void OnCompositeEndMultiple() override { calls.push_back("EndMultiple"); }

  std::vector<std::string> calls;
  std::vector<yvoImage::TYvoFrame<>> proposed;
  // Replaces the proposed frame's VARIANT when set.
  std::function<void(VARIANT*)> replace;
};

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A host window with the canvas filling it; client edge only when asked.
  void MakeCanvas(int width, int height, bool clientEdge = false);
  static CComPtr<yvoImage::IImage> NewPage(int units, double width, double height);
  // An item with a fill as its object, in page units unless the frame says otherwise.
  static CComPtr<IUnknown> AddItem(yvoImage::IImage* page, const yvoImage::TYvoFrame<>& frame);
  static yvoImage::TYvoFrame<> ItemFrame(yvoImage::IImage* page, IUnknown* object);

  void Press(QPoint p, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void MoveTo(QPoint p, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool buttonDown = true);
  void Release(QPoint p, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void Drag(QPoint from, std::vector<QPoint> through, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void Click(QPoint p, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Press(p, modifiers);
    Release(p, modifiers);
  }
  // The selected items' objects, in selection order.
  std::vector<CComPtr<IUnknown>> SelectedObjects() const;
  bool IsSelected(IUnknown* object) const;

  RecordingUser user;
  std::unique_ptr<CWnd> host;
  std::unique_ptr<CImageCompositeCtrl> canvas;
};
