// What a frame hands to the views it creates in its panes: the frame, the document and the view
// before. A frame whose views need more derives its own context from this one.
#pragma once

class CDocument;
class CFrameWnd;
class CWnd;

struct CCreateContext {
  virtual ~CCreateContext() = default;
  CDocument* m_pCurrentDoc = nullptr;
  CWnd* m_pLastView = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
};
