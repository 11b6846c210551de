// The program's side of the private printer escape: drivers of its own family answer a
// handshake and then take the cut positions and the back-print text of each page. Every step
// fails quietly: a driver that does not answer is an ordinary printer.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/cstring.h"
#include "win32/types.h"

struct CCutPiece;

bool EscapeHandshake(HDC dc);
// The most cuts the printer can make across the width (1) and across the height (2).
bool QueryCutCapability(HDC dc, uint32_t& most1, uint32_t& most2);
void ClearCuts(HDC dc);
// Positions in inches from the piece's edges, moved by offset (inches) onto the paper.
void SendCuts(HDC dc, const CCutPiece& cuts, double offset);
void SendBackprint(HDC dc, const CString& text);
