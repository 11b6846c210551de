// The index line on a printed page: a line of text beside the page's image on its paper.
#pragma once

#include "imaging/yvoframe.h"
#include "win32/cstring.h"

class CPage;
class RenderDevice;
struct PrintRunTexts;

// Draws text beside the page as RenderPageOnPaper placed it on the paper that target shows:
// outside the image where the position and the paper leave room (the line shrinks to fit, down
// to a third of its height), else along the inside of the image's edge on a white band. The
// rectangle the line took goes to drawn when given. False for an empty text.
bool RenderIndexLine(RenderDevice& device, const RECT& target, CPage& page, const yvoImage::TYvoSize& paper,
                     const CString& text, const PrintRunTexts& geometry, RECT* drawn = nullptr);
