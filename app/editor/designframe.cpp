/*
 * Runs the design editor's window: it registers the menu, keys and drawn tool bars, hosts the
 * view, and owns the open design. SetDesign wraps a design in one shared proxy and gives it to the
 * frame, the tools dialog and the view, so these must be switched together. Commands go to the
 * template first, then the view, then the frame's own message map. Handlers that replace the
 * design ask QuerySave first, and update handlers read their state afresh from the design.
 * Compacting rewrites a closed design file through a temporary copy.
 */
#include "editor/designframe.h"

#include <algorithm>
#include <typeinfo>

#include "afx/afxwin.h"
#include "afx/splitter.h"
#include "afx/waitcursor.h"
#include "controls/busydlg.h"
#include "core/myexception.h"
#include "core/uihandler.h"
#include "designs/design.h"
#include "editor/designimageview.h"
#include "editor/designnewdlg.h"
#include "editor/designoptionsdlg.h"
#include "editor/designpropertiesdlg.h"
#include "editor/editor_resource.h"
#include "storage/storage.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/resources.h"

namespace {

// LoadBarState and SaveBarState must use the same section, or the saved bar layout is not found
// again.
constexpr LPCWSTR kDesignBarsSection = u"Design Frame\\Bars\\";
constexpr int kDesignGlyph = 16;
constexpr int kDesignGlyphHeight = 15;
constexpr COLORREF kDesignFace = RGB(192, 192, 192);

// ----- menu and keys ---------------------------------------------------------------------------

const MenuTemplateRegistrar g_designFrameMenu(
    IDR_DESIGN_FRAME,
    {{MF_POPUP,
      0,
      u"&File",
      {{0, ID_DESIGN_NEW, u"&New\tCtrl+N", {}},
       {0, ID_DESIGN_OPEN, u"&Open\tCtrl+O", {}},
       {0, ID_DESIGN_SAVE, u"&Save\tCtrl+S", {}},
       {0, ID_DESIGN_SAVE_AS, u"Save &as ...", {}},
       {0, ID_DESIGN_CLOSE_COMPACT, u"Close && &compact", {}},
       {MF_SEPARATOR, 0, nullptr, {}},
       {0, ID_DESIGN_PROPERTIES, u"&Properties ...", {}},
       {0, ID_DESIGN_OPTIONS, u"Designer Opt&ions ...", {}},
       {0, ID_DESIGN_COLOR_MANAGEMENT, u"Color management ...", {}},
       {MF_SEPARATOR, 0, nullptr, {}},
       {0, ID_DESIGN_APP_EXIT, u"E&xit", {}}}},
     {MF_POPUP,
      0,
      u"&Edit",
      {{0, ID_DESIGN_EDIT_UNDO, u"&Undo\tCtrl+Z", {}},
       {0, ID_DESIGN_EDIT_REDO, u"&Redo\tCtrl+Y", {}},
       {MF_SEPARATOR, 0, nullptr, {}},
       {0, ID_DESIGN_EDIT_CUT, u"Cu&t\tCtrl+X", {}},
       {0, ID_DESIGN_EDIT_COPY, u"&Copy\tCtrl+C", {}},
       {0, ID_DESIGN_EDIT_PASTE, u"&Paste\tCtrl+V", {}},
       {0, ID_DESIGN_EDIT_CLEAR, u"&Delete\tDel", {}},
       {MF_SEPARATOR, 0, nullptr, {}},
       {MF_POPUP,
        0,
        u"&Insert object",
        {{0, ID_DESIGN_INSERT_GRAPHIC, u"&Graphic", {}},
         {0, ID_DESIGN_INSERT_TEXT, u"&Text", {}},
         {0, ID_DESIGN_INSERT_CURVED_TEXT, u"&Curved text", {}},
         {0, ID_DESIGN_INSERT_BARCODE, u"&Barcode", {}},
         {0, ID_DESIGN_INSERT_2D_BARCODE, u"&2D Barcode", {}},
         {0, ID_DESIGN_INSERT_HOLE, u"&Image (hole)", {}},
         {0, ID_DESIGN_INSERT_LABELED, u"&Labeled image", {}},
         {0, ID_DESIGN_INSERT_FILL, u"&Fill", {}},
         {0, ID_DESIGN_INSERT_PAGE_AREA, u"&Page area", {}}}},
       {0, ID_DESIGN_OBJECT_ATTRIBUTES, u"Object &attributes ...", {}},
       {0, ID_DESIGN_SET_EFFECTS, u"Set &effects ...", {}},
       {0, ID_DESIGN_COPY_EFFECTS, u"Cop&y effects", {}},
       {0, ID_DESIGN_PASTE_EFFECTS, u"Paste e&ffects", {}},
       {0, ID_DESIGN_CUT_MARKS, u"Cut &marks ...", {}}}},
     {MF_POPUP,
      0,
      u"&Layout",
      {{MF_POPUP,
        0,
        u"&Move",
        {{0, ID_DESIGN_MOVE_UP, u"&Up\tShift+Ctrl+PgUp", {}},
         {0, ID_DESIGN_MOVE_DOWN, u"&Down\tShift+Ctrl+PgDn", {}},
         {0, ID_DESIGN_MOVE_TOP, u"To &Top\tShift+Ctrl+Home", {}},
         {0, ID_DESIGN_MOVE_BOTTOM, u"To &Bottom\tShift+Ctrl+End", {}}}},
       {MF_POPUP,
        0,
        u"&Align",
        {{0, ID_DESIGN_ALIGN_LEFT, u"&Left\tShift+Ctrl+L", {}},
         {0, ID_DESIGN_ALIGN_RIGHT, u"&Right\tShift+Ctrl+R", {}},
         {0, ID_DESIGN_ALIGN_TOP, u"&Top\tShift+Ctrl+T", {}},
         {0, ID_DESIGN_ALIGN_BOTTOM, u"&Bottom\tShift+Ctrl+B", {}},
         {0, ID_DESIGN_CENTER_VERTICAL, u"Centered &vertically\tShift+Ctrl+Y", {}},
         {0, ID_DESIGN_CENTER_HORIZONTAL, u"Centered &horizontally\tShift+Ctrl+X", {}}}},
       {MF_POPUP,
        0,
        u"Resi&ze",
        {{0, ID_DESIGN_SAME_WIDTH, u"Same &width\tShift+Ctrl+W", {}},
         {0, ID_DESIGN_SAME_HEIGHT, u"Same &height\tShift+Ctrl+H", {}},
         {0, ID_DESIGN_SAME_SIZE, u"Same &size\tShift+Ctrl+S", {}},
         {0, ID_DESIGN_SAME_ANGLE, u"Same &angle\tShift+Ctrl+A", {}}}},
       {MF_SEPARATOR, 0, nullptr, {}},
       {0, ID_DESIGN_SHOW_RULERS, u"Show &Rulers", {}},
       {0, ID_DESIGN_SHOW_CUT_MARKS, u"Show &Cut Marks", {}},
       {0, ID_DESIGN_SHOW_GRID, u"Show &Grid", {}},
       {0, ID_DESIGN_SNAP_GRID, u"&Snap to Grid", {}}}},
     {MF_POPUP,
      0,
      u"&Image",
      {{0, ID_DESIGN_IMAGE_FILL, u"Fil&l", {}},
       {0, ID_DESIGN_IMAGE_FIT, u"Fi&t", {}},
       {0, ID_DESIGN_IMAGE_STRETCH, u"&Stretch", {}},
       {MF_SEPARATOR, 0, nullptr, {}},
       {0, ID_DESIGN_SET_MASK, u"Set &Mask", {}}}},
     {MF_POPUP,
      0,
      u"&Orientation",
      {{0, ID_DESIGN_ORIENTATION_VERSIONS, u"Set &different versions depending on orientation", {}},
       {0, ID_DESIGN_SAME_VERSION, u"Set &same version regardless of orientation", {}},
       {MF_SEPARATOR, 0, nullptr, {}},
       {0, ID_DESIGN_HORIZONTAL, u"&Horizontal version", {}},
       {0, ID_DESIGN_VERTICAL, u"&Vertical version", {}}}}});

// FVIRTKEY makes the table compare virtual key codes instead of characters, so 'A' matches
// whatever the state of Caps Lock.
constexpr BYTE kCtrl = FVIRTKEY | FCONTROL;
constexpr BYTE kCtrlShift = FVIRTKEY | FCONTROL | FSHIFT;
// The shortcut texts in the menu are labels; the keys work through this table, so a changed
// shortcut has to be edited in both places. Shift is part of the match: Ctrl+A selects all while
// Shift+Ctrl+A sets the same angle.
const AcceleratorRegistrar g_designFrameKeys(IDR_DESIGN_FRAME,
                                             std::initializer_list<ACCEL>{
                                                 {kCtrl, 'A', ID_DESIGN_EDIT_SELECT_ALL},
                                                 {kCtrlShift, 'A', ID_DESIGN_SAME_ANGLE},
                                                 {kCtrlShift, 'B', ID_DESIGN_ALIGN_BOTTOM},
                                                 {kCtrl, 'C', ID_DESIGN_EDIT_COPY},
                                                 {kCtrlShift, 'H', ID_DESIGN_SAME_HEIGHT},
                                                 {kCtrlShift, 'L', ID_DESIGN_ALIGN_LEFT},
                                                 {kCtrl, 'N', ID_DESIGN_NEW},
                                                 {kCtrl, 'O', ID_DESIGN_OPEN},
                                                 {kCtrlShift, 'R', ID_DESIGN_ALIGN_RIGHT},
                                                 {kCtrl, 'S', ID_DESIGN_SAVE},
                                                 {kCtrlShift, 'S', ID_DESIGN_SAME_SIZE},
                                                 {kCtrlShift, 'T', ID_DESIGN_ALIGN_TOP},
                                                 {kCtrl, 'V', ID_DESIGN_EDIT_PASTE},
                                                 {FVIRTKEY | FALT, VK_BACK, ID_DESIGN_EDIT_UNDO},
                                                 {FVIRTKEY | FSHIFT, VK_DELETE, ID_DESIGN_EDIT_CUT},
                                                 {kCtrlShift, VK_END, ID_DESIGN_MOVE_BOTTOM},
                                                 {FVIRTKEY, VK_F10, ID_DESIGN_MODE_DESIGNER},
                                                 {FVIRTKEY, VK_F4, ID_DESIGN_MODE_BUNDRIX},
                                                 {kCtrlShift, VK_HOME, ID_DESIGN_MOVE_TOP},
                                                 {kCtrl, VK_INSERT, ID_DESIGN_EDIT_COPY},
                                                 {FVIRTKEY | FSHIFT, VK_INSERT, ID_DESIGN_EDIT_PASTE},
                                                 {kCtrlShift, VK_NEXT, ID_DESIGN_MOVE_DOWN},
                                                 {kCtrlShift, VK_PRIOR, ID_DESIGN_MOVE_UP},
                                                 {kCtrlShift, 'W', ID_DESIGN_SAME_WIDTH},
                                                 {kCtrl, 'X', ID_DESIGN_EDIT_CUT},
                                                 {kCtrlShift, 'X', ID_DESIGN_CENTER_HORIZONTAL},
                                                 {kCtrl, 'Y', ID_DESIGN_EDIT_REDO},
                                                 {kCtrlShift, 'Y', ID_DESIGN_CENTER_VERTICAL},
                                                 {kCtrl, 'Z', ID_DESIGN_EDIT_UNDO},
                                                 {kCtrlShift, 'Z', ID_DESIGN_EDIT_REDO}});

// ----- tool bars -------------------------------------------------------------------------------

// One 16 x 15 picture per command, drawn on the face grey; x and y count from the top left.
COLORREF DesignGlyph(UINT command, int x, int y) {
  // The tests in each case run from front to back: the first one that claims the pixel decides its
  // colour, so their order is the drawing order. A pixel that no test claims leaves the switch and
  // gets the face grey.
  const COLORREF ink = RGB(32, 32, 32), blue = RGB(0, 64, 176), red = RGB(176, 0, 0),
                 white = RGB(255, 255, 255);
  const bool box = x >= 2 && x <= 13 && y >= 2 && y <= 12;
  const bool boxEdge = box && (x == 2 || x == 13 || y == 2 || y == 12);
  switch (command) {
    case ID_DESIGN_NEW:  // a blank page
      if (x >= 3 && x <= 12 && y >= 1 && y <= 13) return x == 3 || x == 12 || y == 1 || y == 13 ? ink : white;
      break;
    case ID_DESIGN_OPEN:  // an open folder
      if (y >= 4 && y <= 12 && x >= 1 && x <= 14)
        return y == 4 || y == 12 || x == 1 || x == 14 ? RGB(128, 96, 0) : RGB(255, 208, 64);
      if (y == 3 && x >= 1 && x <= 6) return RGB(128, 96, 0);
      break;
    case ID_DESIGN_SAVE:  // a disk
      if (x >= 2 && x <= 13 && y >= 1 && y <= 13) {
        if (x >= 4 && x <= 11 && y >= 2 && y <= 6) return white;
        if (x >= 5 && x <= 10 && y >= 9 && y <= 13) return RGB(128, 128, 128);
        return blue;
      }
      break;
    case ID_DESIGN_INSERT_HOLE:  // a frame with a head and shoulders
      if (boxEdge) return ink;
      // The head is a disc around (8, 6): a pixel belongs to it when its squared distance is at
      // most 5, so (10, 7) with 4 + 1 is in and (10, 8) with 4 + 4 is out.
      if ((x - 8) * (x - 8) + (y - 6) * (y - 6) <= 5) return RGB(224, 176, 128);
      if (y >= 9 && y <= 11 && x >= 5 && x <= 10) return blue;
      break;
    case ID_DESIGN_INSERT_GRAPHIC:  // hills under a sun
      if (boxEdge) return ink;
      // The remainder makes a slope that repeats every six columns: at x = 5 the green starts in
      // row 7, at x = 6 it would start in row 12, which the edge has already taken.
      if (box && y >= 12 - (x % 6)) return RGB(0, 144, 0);
      if ((x - 10) * (x - 10) + (y - 5) * (y - 5) <= 2) return RGB(255, 192, 0);
      break;
    case ID_DESIGN_INSERT_FILL:  // a filled area
      if (box) return boxEdge ? ink : RGB(48, 160, 208);
      break;
    case ID_DESIGN_INSERT_TEXT:  // a T
      if ((y == 2 || y == 3) && x >= 3 && x <= 12) return ink;
      if (y >= 2 && y <= 13 && (x == 7 || x == 8)) return ink;
      break;
    case ID_DESIGN_INSERT_CURVED_TEXT: {  // an arc
      // Squared distance from (8, 13), just below the arc. The band 30 to 48 gives the stroke:
      // straight above the centre only row 7 fits, with 6 * 6 = 36. The limit on y cuts the ring
      // off to its upper half.
      const int d = (x - 8) * (x - 8) + (y - 13) * (y - 13);
      if (d >= 30 && d <= 48 && y <= 12) return ink;
      break;
    }
    case ID_DESIGN_INSERT_BARCODE:  // bars
      // Bars two pixels wide with a gap of one: columns 2 and 3 are inked, 4 is blank, 5 and 6 are
      // inked.
      if (y >= 2 && y <= 12 && x >= 2 && x <= 13 && (x % 3 != 1)) return ink;
      break;
    case ID_DESIGN_INSERT_2D_BARCODE:  // a checker
      // Halving the coordinates gives cells of 2 x 2 pixels, and the parity of their sum
      // alternates them.
      if (box && ((x / 2 + y / 2) % 2 == 0 || boxEdge)) return ink;
      break;
    case ID_DESIGN_INSERT_LABELED:  // a picture over a label
      if (x >= 2 && x <= 13 && y >= 1 && y <= 8)
        return x == 2 || x == 13 || y == 1 || y == 8 ? ink : RGB(96, 160, 224);
      if (y == 11 && x >= 3 && x <= 12) return ink;
      break;
    case ID_DESIGN_SHOW_RULERS:
      if (y >= 5 && y <= 9 && x >= 1 && x <= 14)
        return y == 5 || (y <= 7 && x % 2 == 1) ? ink : RGB(255, 240, 160);
      break;
    case ID_DESIGN_SHOW_CUT_MARKS:
      if ((x == 4 || x == 11) && (y <= 3 || y >= 11)) return red;
      if ((y == 4 || y == 10) && (x <= 2 || x >= 13)) return red;
      break;
    case ID_DESIGN_SHOW_GRID:
      // Within the box the remainder 2 falls on 2, 6 and 10, which gives three lines each way.
      if (box && (x % 4 == 2 || y % 4 == 2)) return RGB(96, 96, 96);
      break;
    case ID_DESIGN_SNAP_GRID:
      // The same spacing as the grid picture, but just the crossings. They are tested before the
      // red bar, so the dot at (6, 6) stays visible on it.
      if (box && x % 4 == 2 && y % 4 == 2) return ink;
      if (x >= 6 && x <= 10 && y >= 6 && y <= 8) return red;
      break;
    case ID_DESIGN_MOVE_UP:
    case ID_DESIGN_MOVE_DOWN:
    case ID_DESIGN_MOVE_TOP:
    case ID_DESIGN_MOVE_BOTTOM: {
      // Two overlapping sheets; the front one is where the command puts the selection.
      const bool front = command == ID_DESIGN_MOVE_UP || command == ID_DESIGN_MOVE_TOP;
      const bool back = x >= 2 && x <= 9 && y >= 2 && y <= 8, fore = x >= 6 && x <= 13 && y >= 6 && y <= 12;
      // The sheets overlap in columns 6 to 9 and rows 6 to 8. The blue one is tested first and so
      // covers the white one there, which makes it look like the front sheet in both variants.
      if (front ? fore : back) return blue;
      if (front ? back : fore) return white;
      if ((command == ID_DESIGN_MOVE_TOP || command == ID_DESIGN_MOVE_BOTTOM) && y == 14) return ink;
      break;
    }
    case ID_DESIGN_ALIGN_LEFT:
    case ID_DESIGN_ALIGN_RIGHT:
    case ID_DESIGN_CENTER_VERTICAL: {
      // The line is tested before the blocks and so lies over them. For the centred picture it
      // runs through both blocks at column 8.
      const int line = command == ID_DESIGN_ALIGN_LEFT ? 2 : command == ID_DESIGN_ALIGN_RIGHT ? 13 : 8;
      if (x == line) return ink;
      const int width = (y < 7) ? 8 : 5;
      // The upper block is 8 wide, the lower one 5. Aligned right, they start at 13 - 8 = 5 and 13
      // - 5 = 8, so both end in column 12, next to the line. Centred, they start at 4 and 6.
      const int left = command == ID_DESIGN_ALIGN_LEFT    ? 3
                       : command == ID_DESIGN_ALIGN_RIGHT ? 13 - width
                                                          : 8 - width / 2;
      if (((y >= 2 && y <= 5) || (y >= 8 && y <= 11)) && x >= left && x < left + width) return blue;
      break;
    }
    case ID_DESIGN_ALIGN_TOP:
    case ID_DESIGN_ALIGN_BOTTOM:
    case ID_DESIGN_CENTER_HORIZONTAL: {
      const int line = command == ID_DESIGN_ALIGN_TOP ? 1 : command == ID_DESIGN_ALIGN_BOTTOM ? 13 : 7;
      if (y == line) return ink;
      // The column pictures turned by a quarter: the left block is 8 high, the right one 5.
      // Aligned to the bottom, they start in rows 5 and 8 and end in row 12, above the line in row
      // 13.
      const int height = (x < 8) ? 8 : 5;
      const int top = command == ID_DESIGN_ALIGN_TOP      ? 2
                      : command == ID_DESIGN_ALIGN_BOTTOM ? 13 - height
                                                          : 7 - height / 2;
      if (((x >= 2 && x <= 5) || (x >= 9 && x <= 12)) && y >= top && y < top + height) return blue;
      break;
    }
    case ID_DESIGN_SAME_WIDTH:
      if ((y >= 2 && y <= 5) || (y >= 9 && y <= 12)) return x >= 3 && x <= 12 ? blue : kDesignFace;
      break;
    case ID_DESIGN_SAME_HEIGHT:
      if ((x >= 2 && x <= 5) || (x >= 9 && x <= 12)) return y >= 2 && y <= 12 ? blue : kDesignFace;
      break;
    case ID_DESIGN_SAME_SIZE:
      if (((x >= 2 && x <= 6) || (x >= 9 && x <= 13)) && ((y >= 2 && y <= 6) || (y >= 8 && y <= 12)))
        return blue;
      break;
    case ID_DESIGN_SAME_ANGLE:
      // Two neighbouring diagonals, x + y = 14 and x + y = 15, make a slope two pixels thick. It
      // is tested before the base line and covers it where they meet.
      if ((x - 2 == 12 - y || x - 3 == 12 - y) && x >= 2 && x <= 13) return blue;
      if (y == 12 && x >= 2 && x <= 13) return ink;
      break;
    case ID_DESIGN_SET_MASK:
      // The disc comes before the box, so the white fills what is left around it.
      if ((x - 8) * (x - 8) + (y - 7) * (y - 7) <= 25) return RGB(64, 64, 64);
      if (box) return white;
      break;
    case ID_DESIGN_IMAGE_FILL:
      if (boxEdge) return ink;
      if (box) return RGB(96, 160, 224);
      break;
    case ID_DESIGN_IMAGE_FIT:
      if (boxEdge) return ink;
      if (x >= 5 && x <= 10 && y >= 3 && y <= 11) return RGB(96, 160, 224);
      break;
    case ID_DESIGN_IMAGE_STRETCH:
      if (boxEdge) return ink;
      if (box && (y == 7)) return red;
      if (box && (x == 3 || x == 12) && y >= 5 && y <= 9) return red;
      break;
    default:
      break;
  }
  return kDesignFace;
}

// One tool bar's data. A 0 in the buttons is a separator. The bitmap and the resource are built
// from the same button list, and the resource entries point straight into these two vectors.
struct DesignBar {
  UINT id;
  std::vector<WORD> buttons;
  std::vector<BYTE> bitmap;
  std::vector<BYTE> resource;
};

// A BITMAPINFOHEADER and the 24-bit rows, bottom-up, of the bar's pictures side by side.
std::vector<BYTE> DrawBarBitmap(const std::vector<WORD>& buttons) {
  std::vector<WORD> images;
  // Separators have no picture, so the n-th picture belongs to the n-th button that is not 0.
  for (WORD id : buttons)
    if (id) images.push_back(id);
  const int width = kDesignGlyph * int(images.size()), height = kDesignGlyphHeight;
  // Rows of a device-independent bitmap are padded to four bytes. Three pictures are 48 pixels or
  // 144 bytes wide, already a multiple of four; the rounding matters once the glyph width changes.
  const int stride = ((width * 3 + 3) / 4) * 4;
  // Header fields that are not set below stay 0, which for the compression field means plain
  // uncompressed pixels.
  std::vector<BYTE> bytes(40 + size_t(stride) * height, 0);
  // Writes the value with its lowest byte first, as the header requires, whatever the alignment of
  // the position.
  auto put32 = [&bytes](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = BYTE(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, uint32_t(width));
  put32(8, uint32_t(height));
  // The plane count, which must be 1, and the bits per pixel below it are 16-bit fields. Both
  // values fit in the low byte, and the high byte is already 0.
  bytes[12] = 1;
  bytes[14] = 24;
  for (int row = 0; row < height; ++row) {
    BYTE* line = bytes.data() + 40 + size_t(row) * size_t(stride);
    for (int x = 0; x < width; ++x) {
      const COLORREF colour =
          DesignGlyph(images[size_t(x / kDesignGlyph)], x % kDesignGlyph, height - 1 - row);
      // 24-bit pixels are stored as blue, green, red, the reverse of the order in which RGB takes
      // them.
      line[x * 3 + 0] = GetBValue(colour);
      line[x * 3 + 1] = GetGValue(colour);
      line[x * 3 + 2] = GetRValue(colour);
    }
  }
  return bytes;
}

DesignBar MakeBar(UINT id, std::vector<WORD> buttons) {
  DesignBar bar{id, std::move(buttons), {}, {}};
  // The parameter has been moved from by now, so both builders have to read bar.buttons.
  bar.bitmap = DrawBarBitmap(bar.buttons);
  bar.resource = MakeToolBarResource(CToolBarData{1, kDesignGlyph, kDesignGlyphHeight, bar.buttons});
  return bar;
}

// Built on the first call and then kept for the rest of the run. The list is const because
// pointers to its bytes are handed out; adding or changing a bar later would leave them dangling.
const std::vector<DesignBar>& DesignBars() {
  static const std::vector<DesignBar> bars = {
      MakeBar(IDR_DESIGN_MAIN_BAR, {ID_DESIGN_NEW, ID_DESIGN_OPEN, ID_DESIGN_SAVE}),
      MakeBar(IDR_DESIGN_COMPONENTS_BAR,
              {ID_DESIGN_INSERT_HOLE, 0, ID_DESIGN_INSERT_GRAPHIC, ID_DESIGN_INSERT_FILL,
               ID_DESIGN_INSERT_TEXT, ID_DESIGN_INSERT_CURVED_TEXT, ID_DESIGN_INSERT_BARCODE,
               ID_DESIGN_INSERT_2D_BARCODE, 0, ID_DESIGN_INSERT_LABELED}),
      MakeBar(IDR_DESIGN_TOOLS_BAR, {ID_DESIGN_SHOW_RULERS,
                                     ID_DESIGN_SHOW_CUT_MARKS,
                                     ID_DESIGN_SHOW_GRID,
                                     ID_DESIGN_SNAP_GRID,
                                     0,
                                     ID_DESIGN_MOVE_UP,
                                     ID_DESIGN_MOVE_DOWN,
                                     ID_DESIGN_MOVE_TOP,
                                     ID_DESIGN_MOVE_BOTTOM,
                                     0,
                                     ID_DESIGN_ALIGN_LEFT,
                                     ID_DESIGN_CENTER_VERTICAL,
                                     ID_DESIGN_ALIGN_RIGHT,
                                     0,
                                     ID_DESIGN_ALIGN_TOP,
                                     ID_DESIGN_CENTER_HORIZONTAL,
                                     ID_DESIGN_ALIGN_BOTTOM,
                                     0,
                                     ID_DESIGN_SAME_WIDTH,
                                     ID_DESIGN_SAME_HEIGHT,
                                     ID_DESIGN_SAME_SIZE,
                                     ID_DESIGN_SAME_ANGLE}),
      MakeBar(IDR_DESIGN_LAYOUT_BAR,
              {ID_DESIGN_SET_MASK, 0, ID_DESIGN_IMAGE_FILL, ID_DESIGN_IMAGE_FIT, ID_DESIGN_IMAGE_STRETCH}),
  };
  return bars;
}

// The index is the position in DesignBars. The pointer is taken from the static list, not from a
// temporary bar, so it stays valid after the return.
BinaryResourceEntry BarBitmap(int index) {
  const DesignBar& bar = DesignBars()[size_t(index)];
  return {RT_BITMAP, MAKEINTRESOURCE(bar.id), bar.bitmap.data(), bar.bitmap.size()};
}

BinaryResourceEntry BarButtons(int index) {
  const DesignBar& bar = DesignBars()[size_t(index)];
  return {RT_TOOLBAR, MAKEINTRESOURCE(bar.id), bar.resource.data(), bar.resource.size()};
}

// Registers the prompt texts and, for each bar, its bitmap and button list under the same
// identifier. A fifth entry in DesignBars would need its own pair here, as the indexes are written
// out.
const ResourceTableRegistrar g_designFrameResources(
    {{ID_DESIGN_ORIENTATION_VERSIONS,
      u"Set different versions depending on the orientation of the source image"},
     {ID_DESIGN_SAME_VERSION,
      u"Discard the different versions depending on the orientation of the source image"},
     {ID_DESIGN_HORIZONTAL, u"Open the version used for horizontal source images"},
     {ID_DESIGN_VERTICAL, u"Open the version used for vertical source images"},
     {ID_DESIGN_SHOW_PRINTABLE, u"Open the normal version used for printing"},
     {ID_DESIGN_SHOW_PREVIEW, u"Open the version displayed in print queue"},
     {ID_DESIGN_SHOW_CUSTOMER, u"Open the version displayed to customers"},
     {ID_DESIGN_MAKE_PREVIEW, u"Make a version for displaying in print queue"},
     {ID_DESIGN_DROP_PREVIEW, u"Discard version displayed in print queue"},
     {ID_DESIGN_MAKE_CUSTOMER, u"Make a version for displaying to customers"},
     {ID_DESIGN_DROP_CUSTOMER, u"Discard version displayed to customers"}},
    {BarBitmap(0), BarButtons(0), BarBitmap(1), BarButtons(1), BarBitmap(2), BarButtons(2), BarBitmap(3),
     BarButtons(3)});

// The line is passed in so that the exception names the call that failed and not this helper.
[[noreturn]] void ThrowCompactError(HRESULT hr, int line) {
  throw CMyException(hr, "designframe", __FILE__, line);
}

}  // namespace

// ----- free functions ----------------------------------------------------------------------------

void SetFrameTitleSuffix(CWnd* window, const CString& suffix) {
  // Does nothing without a live window, so callers can pass MainWindow() unchecked. An empty
  // suffix leaves the bare base title.
  if (!window || !window->m_hWnd) return;
  CString title;
  title.LoadString(IDS_DESIGN_BASE_TITLE);
  if (!suffix.IsEmpty()) title += u" - " + suffix;
  window->SetWindowText(title);
}

// Deleting data inside a compound file does not shrink it, so the live contents are copied into a
// new file, which then takes the old one's place. The design must be closed before the call,
// because the source is opened for exclusive use. Failures are thrown as CMyException, and the
// original stays as it was.
void CompactDesignFile(const CString& path) {
  const CString compacted = path + u".cmp";
  HRESULT hr;
  {
    // The inner block ends the life of both storages before the rename, which would fail while
    // either file is still held open.
    CComPtr<IStorage> source;
    hr = StgOpenStorage(path, nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr, 0, &source);
    if (FAILED(hr)) ThrowCompactError(hr, __LINE__);
    CComPtr<IStorage> target;
    // STGM_CREATE replaces a temporary file left behind by an earlier run instead of failing on
    // it.
    hr = StgCreateDocfile(compacted, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &target);
    if (FAILED(hr)) ThrowCompactError(hr, __LINE__);
    hr = source->CopyTo(0, nullptr, nullptr, target);
    // A failed commit counts like a failed copy, so an incomplete file does not get as far as the
    // rename.
    if (SUCCEEDED(hr)) hr = target->Commit(STGC_DEFAULT);
    if (FAILED(hr)) {
      // The storage holds its file open, so it has to be released before the file can be deleted.
      target.Release();
      DeleteFileW(compacted);
      ThrowCompactError(hr, __LINE__);
    }
  }
  // One rename replaces the file, so there is never a moment without a complete design under its name.
  if (!MoveFileExW(compacted, path, MOVEFILE_REPLACE_EXISTING)) {
    // The error code is fetched first, since DeleteFileW may overwrite it.
    hr = HRESULT_FROM_WIN32(GetLastError());
    DeleteFileW(compacted);
    ThrowCompactError(hr, __LINE__);
  }
}

// ----- frame -------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDesignFrame, CChildFrame)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_COMMAND(ID_DESIGN_NEW, OnFileNew)
ON_COMMAND(ID_DESIGN_OPEN, OnFileOpen)
ON_COMMAND(ID_DESIGN_SAVE, OnFileSave)
ON_COMMAND(ID_DESIGN_SAVE_AS, OnFileSaveAs)
ON_COMMAND(ID_DESIGN_CLOSE_COMPACT, OnCloseCompact)
ON_COMMAND(ID_DESIGN_PROPERTIES, OnProperties)
ON_COMMAND(ID_DESIGN_OPTIONS, OnDesignerOptions)
ON_COMMAND(ID_DESIGN_ORIENTATION_VERSIONS, OnOrientationVersions)
ON_COMMAND(ID_DESIGN_SAME_VERSION, OnSameVersion)
ON_COMMAND(ID_DESIGN_HORIZONTAL, OnHorizontal)
ON_COMMAND(ID_DESIGN_VERTICAL, OnVertical)
ON_COMMAND(ID_DESIGN_SHOW_PRINTABLE, OnShowPrintable)
ON_COMMAND(ID_DESIGN_SHOW_PREVIEW, OnShowPreview)
ON_COMMAND(ID_DESIGN_SHOW_CUSTOMER, OnShowCustomer)
ON_COMMAND(ID_DESIGN_MAKE_PREVIEW, OnMakePreview)
ON_COMMAND(ID_DESIGN_DROP_PREVIEW, OnDropPreview)
ON_COMMAND(ID_DESIGN_TOGGLE_PREVIEW, OnTogglePreview)
ON_COMMAND(ID_DESIGN_MAKE_CUSTOMER, OnMakeCustomer)
ON_COMMAND(ID_DESIGN_DROP_CUSTOMER, OnDropCustomer)
ON_COMMAND(ID_DESIGN_TOGGLE_CUSTOMER, OnToggleCustomer)
ON_UPDATE_COMMAND_UI(ID_DESIGN_NEW, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_DESIGN_OPEN, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_DESIGN_OPTIONS, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_DESIGN_SAVE, OnUpdateOpenTemplate)
ON_UPDATE_COMMAND_UI(ID_DESIGN_SAVE_AS, OnUpdateOpenTemplate)
ON_UPDATE_COMMAND_UI(ID_DESIGN_CLOSE_COMPACT, OnUpdateCloseCompact)
ON_UPDATE_COMMAND_UI(ID_DESIGN_PROPERTIES, OnUpdateTemplate)
ON_UPDATE_COMMAND_UI(ID_DESIGN_ORIENTATION_VERSIONS, OnUpdateOrientationVersions)
ON_UPDATE_COMMAND_UI(ID_DESIGN_SAME_VERSION, OnUpdateSameVersion)
ON_UPDATE_COMMAND_UI(ID_DESIGN_HORIZONTAL, OnUpdateHorizontal)
ON_UPDATE_COMMAND_UI(ID_DESIGN_VERTICAL, OnUpdateVertical)
ON_UPDATE_COMMAND_UI(ID_DESIGN_SHOW_PRINTABLE, OnUpdateShowPrintable)
ON_UPDATE_COMMAND_UI(ID_DESIGN_SHOW_PREVIEW, OnUpdateShowPreview)
ON_UPDATE_COMMAND_UI(ID_DESIGN_SHOW_CUSTOMER, OnUpdateShowCustomer)
ON_UPDATE_COMMAND_UI(ID_DESIGN_MAKE_PREVIEW, OnUpdateMakePreview)
ON_UPDATE_COMMAND_UI(ID_DESIGN_DROP_PREVIEW, OnUpdateDropPreview)
ON_UPDATE_COMMAND_UI(ID_DESIGN_TOGGLE_PREVIEW, OnUpdateTogglePreview)
ON_UPDATE_COMMAND_UI(ID_DESIGN_MAKE_CUSTOMER, OnUpdateMakeCustomer)
ON_UPDATE_COMMAND_UI(ID_DESIGN_DROP_CUSTOMER, OnUpdateDropCustomer)
ON_UPDATE_COMMAND_UI(ID_DESIGN_TOGGLE_CUSTOMER, OnUpdateToggleCustomer)
END_MESSAGE_MAP()

CDesignFrame::CDesignFrame(CTheDocument* document, EventSource* application)
    : m_document(document), m_application(application) {}

CDesignFrame::~CDesignFrame() {
  // The view and the tools bar let go of the design before it dies with the last share.
  m_toolsDlg.CDesignUser::SetDesign(nullptr);
  // Uses m_ownedView because OnDestroy has already cleared m_view, while the view object itself
  // lives on until the frame's members are destroyed.
  if (m_ownedView) m_ownedView->CDesignUser::SetDesign(nullptr);
  // The qualified name picks the base's method, which takes the shared proxy. The frame's own
  // SetDesign would go through the tools dialog and the view again.
  CDesignUser::SetDesign(nullptr);
}

// The accelerator table is registered under this identifier too.
UINT CDesignFrame::GetMenuId() { return IDR_DESIGN_FRAME; }

// OnCreate puts the result into m_ownedView, which deletes it, so it must be a new heap object.
CDesignImageView* CDesignFrame::NewView() { return new CDesignImageView; }

CWnd* CDesignFrame::MainWindow() { return GetParent(); }

// Builds the window from the outside in: base frame, rebar, tool bars, tools dialog, and the view
// last, as it gets the space the bars leave. Returning -1 makes Windows give up the creation and
// destroy the window.
int CDesignFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CChildFrame::OnCreate(cs) == -1) return -1;
  if (!m_reBar.Create(this, RBS_BANDBORDERS,
                      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBRS_TOP))
    return -1;
  EnableDocking(CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT);
  const std::pair<CAlphaToolBar*, std::pair<UINT, LPCWSTR>> bars[] = {
      {&m_mainBar, {IDR_DESIGN_MAIN_BAR, u"Main"}},
      {&m_componentsBar, {IDR_DESIGN_COMPONENTS_BAR, u"Components"}},
      {&m_toolsBar, {IDR_DESIGN_TOOLS_BAR, u"Tools"}},
      {&m_layoutBar, {IDR_DESIGN_LAYOUT_BAR, u"Layout"}},
  };
  for (const auto& [bar, resource] : bars) {
    // Each bar has an identifier of its own, so that the saved layout tells them apart.
    if (!bar->Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS, resource.first) ||
        !bar->LoadToolBar(resource.first, 1))
      return -1;
    bar->SetWindowText(resource.second);
  }
  if (!m_toolsDlg.Create(this, IDD_DESIGN_TOOLS, CBRS_TOP, IDD_DESIGN_TOOLS)) return -1;
  m_toolsDlg.SetWindowText(u"Tools");
  for (CWnd* bar :
       std::initializer_list<CWnd*>{&m_mainBar, &m_componentsBar, &m_toolsBar, &m_layoutBar, &m_toolsDlg}) {
    // A band is as wide as its bar: a tool bar takes the width of its buttons, not the frame's.
    if (auto* tools = dynamic_cast<CAlphaToolBar*>(bar)) {
      // The last item's right edge gives the width the buttons need. The tools dialog is no
      // CAlphaToolBar, so it skips this and keeps its own size.
      int right = 0;
      for (int i = 0; i < tools->GetCount(); ++i) right = std::max(right, int(tools->GetItemRect(i).right));
      CRect placed;
      tools->GetWindowRect(&placed);
      tools->MoveWindow(0, 0, right + 4, placed.Height());
    }
    if (!m_reBar.AddBar(bar, nullptr, nullptr, RBBS_GRIPPERALWAYS | RBBS_CHILDEDGE)) return -1;
  }
  // Runs after all five bars have been added, because a saved position can be applied only to a
  // bar that exists.
  LoadBarState(kDesignBarsSection);
  // From here on OnEvent hears of the program's exit and can stop it; OnDestroy takes the frame
  // off again.
  if (m_application) m_application->AddSink(this);

  // The client: the view on the job document.
  CDesignCreateContext context;
  context.m_pCurrentFrame = this;
  context.m_pDocument = m_document;
  m_ownedView.reset(NewView());
  CRect free;
  GetFreeClientRect(&free);
  if (!m_ownedView->CreateView(WS_CHILD | WS_VISIBLE, 0, free, this, AFX_IDW_PANE_FIRST, &context)) {
    m_ownedView.reset();
    return -1;
  }
  // Set only once the view has its window. Until then RecalcLayout and the command routing see
  // null and leave the view out.
  m_view = m_ownedView.get();
  // Catches up on a design set before the window existed: SetDesign had no view to give it to at
  // that time.
  if (GetProxy()) m_view->CDesignUser::SetDesign(GetProxy());
  RecalcLayout();
  return 0;
}

void CDesignFrame::RecalcLayout() {
  // The base places the bars first; the free rectangle read afterwards is what they leave over.
  // The test in between covers calls during creation, before there is a view.
  CChildFrame::RecalcLayout();
  if (!m_view || !m_view->m_hWnd) return;
  CRect free;
  GetFreeClientRect(&free);
  m_view->MoveWindow(&free, TRUE);
}

// Closes the design without asking; the question about unsaved changes belongs to QuerySave, which
// runs earlier. The bar state is saved before the base handler runs, and the sink is removed so
// that no event reaches a dead frame. Clearing m_view keeps later layout calls and commands away
// from the view.
void CDesignFrame::OnDestroy() {
  if (CDesignTemplate* design = GetTemplate()) CallReported([design] { design->Close(); });
  SaveBarState(kDesignBarsSection);
  if (m_application) m_application->RemoveSink(this);
  m_view = nullptr;
  CChildFrame::OnDestroy();
}

void CDesignFrame::OnFrameShown() {
  CDesignTemplate* design = GetTemplate();
  // The title bar belongs to the parent window, so the path is written anew when this frame comes
  // to the front. Without a template the title falls back to its base text.
  SetFrameTitleSuffix(MainWindow(), design ? design->GetPath() : CString());
  if (m_view && m_view->m_hWnd) m_view->SetFocus();
}

// The first target that handles a command ends the search, so a handler in the template hides one
// for the same command in the view or the frame. Update requests take the same route. The last
// step calls CWnd directly and so passes over any routing of CChildFrame.
BOOL CDesignFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CDesignTemplate* design = GetTemplate())
    if (design->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (m_view && m_view->m_hWnd && m_view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Takes over the design and shares it through one proxy. Null is allowed and clears all users,
// which is how a design is closed. The previous design goes when its last share is dropped, so raw
// pointers from GetTemplate must not be used after this call.
void CDesignFrame::SetDesign(std::unique_ptr<CDesign> design) {
  std::shared_ptr<CDesignProxy> proxy;
  if (design) proxy = std::make_shared<CDesignProxy>(std::move(design));
  CDesignUser::SetDesign(proxy);
  m_toolsDlg.CDesignUser::SetDesign(proxy);
  if (m_view) m_view->CDesignUser::SetDesign(proxy);
}

// Null when there is no design and also when the design is of another kind, so callers must test
// the result.
CDesignTemplate* CDesignFrame::GetTemplate() const { return dynamic_cast<CDesignTemplate*>(GetDesign()); }

// Tells the caller whether it may go on and drop the current design. Yes goes on only if the save
// succeeded, No goes on and gives up the changes, and Cancel stops.
bool CDesignFrame::QuerySave() {
  CDesignTemplate* design = GetTemplate();
  if (!design || !design->IsModified()) return true;
  switch (AfxMessageBox(u"Template design has not been saved. Save?", MB_YESNOCANCEL)) {
    case IDYES: {
      bool saved = false;
      // Two ways to fail: the call itself failed, or Save came back with false. In both cases the
      // design is still unsaved and the caller must stop.
      if (!CallReported([&] { saved = design->Save(m_hWnd); })) return false;
      return saved;
    }
    case IDNO:
      return true;
    default:
      return false;
  }
}

// The exact type test is what makes the cast below valid. The veto is only ever set here, not
// cleared, so an objection raised by another listener stands.
void CDesignFrame::OnEvent(EventSource* source, const Event& event) {
  if (source != m_application || typeid(event) != typeid(ExitingEvent)) return;
  if (!QuerySave()) static_cast<const ExitingEvent&>(event).m_veto = true;
}

// ----- file commands -----------------------------------------------------------------------------

void CDesignFrame::OnFileNew() {
  // Asked before the dialog, because SetDesign lets go of the current design. Cancelling either
  // one leaves that design open.
  if (!QuerySave()) return;
  CDesignNewDlg dialog(this);
  if (dialog.DoModal() != IDOK) return;
  CallReported([&] {
    SetDesign(CreateNewDesign(dialog.m_kind));
    // A new design has no path yet, so the title loses the old one.
    SetFrameTitleSuffix(MainWindow(), CString());
  });
}

void CDesignFrame::OnFileOpen() {
  if (!QuerySave()) return;
  std::unique_ptr<CDesignTemplate> design;
  bool invalid = false;
  // The new design is held in a local until it has been opened, so a failed or cancelled open
  // leaves the current one in place. E_FILE_INVALID is caught inside to get its own message; other
  // errors pass on to CallReported.
  CallReported([&] {
    try {
      design = OpenDesignWithDialog(m_hWnd, true);
    } catch (const CMyException& e) {
      if (e.GetHResult() != E_FILE_INVALID) throw;
      invalid = true;
    }
  });
  if (invalid) AfxMessageBox(u"Cannot open template file!", MB_ICONERROR);
  if (!design) return;
  // Read before the move, after which the local pointer is null.
  const CString path = design->GetPath();
  SetDesign(std::move(design));
  SetFrameTitleSuffix(MainWindow(), path);
}

void CDesignFrame::OnFileSave() {
  CDesignTemplate* design = GetTemplate();
  if (!design) return;
  CallReported([&] {
    design->Save(m_hWnd);
    // Read again after saving, since the design may have been given a new path. If Save throws,
    // this line is skipped and the title stays.
    SetFrameTitleSuffix(MainWindow(), design->GetPath());
  });
}

void CDesignFrame::OnFileSaveAs() {
  CDesignTemplate* design = GetTemplate();
  if (!design) return;
  CallReported([&] {
    design->SaveAs(m_hWnd);
    SetFrameTitleSuffix(MainWindow(), design->GetPath());
  });
}

// The order matters: ask, note the path, close, let go of the design, then compact, because
// CompactDesignFile needs the file to itself. If the user answers No, the last saved state is what
// gets compacted.
void CDesignFrame::OnCloseCompact() {
  CDesignTemplate* design = GetTemplate();
  if (!design || !QuerySave()) return;
  // Copied out now, because the design pointer is no longer valid after SetDesign(nullptr).
  const CString path = design->GetPath();
  CallReported([design] { design->Close(); });
  SetDesign(nullptr);
  SetFrameTitleSuffix(MainWindow(), CString());
  // A design that was never saved has no file to compact.
  if (path.IsEmpty()) return;
  // The wait cursor and the busy display are tied to this scope, so they last until the compacting
  // has ended, also when it fails.
  CWaitCursor wait;
  CBusyScope busy(IDS_DESIGN_COMPACTING, 1, true, true);
  CallReported([&path] { CompactDesignFile(path); });
}

void CDesignFrame::OnProperties() {
  CDesignTemplate* design = GetTemplate();
  if (!design) return;
  CallReported([&] {
    CDesignPropertiesDlg dialog(design, this);
    dialog.DoModal();
  });
}

void CDesignFrame::OnDesignerOptions() {
  CallReported([this] {
    // Nothing announces a change of the settings, so the canvas is told here to lay itself out
    // again, and only if the dialog reports true.
    if (RunDesignerOptionsDialog(this) && m_view && m_view->m_hWnd) m_view->GetCanvas().UpdateLayout();
  });
}

// ----- versions and orientations -----------------------------------------------------------------

void CDesignFrame::OnOrientationVersions() {
  if (GetTemplate()) CallReported([this] { MakeOrientationVersions(); });
}

void CDesignFrame::OnSameVersion() {
  // The version on screen is the one the operator keeps.
  if (GetTemplate())
    CallReported([this] {
      // Orientation 1 is horizontal. Any other value takes the second branch, which drops the
      // separate versions.
      if (GetOrientation() == 1)
        KeepHorizontalVersion();
      else
        DropOrientationVersions();
    });
}

void CDesignFrame::OnHorizontal() {
  // Orientations are numbered 1 for horizontal and 2 for vertical; the update handlers compare
  // GetOrientation with the same numbers.
  if (GetTemplate()) CallReported([this] { ShowOrientation(1); });
}

void CDesignFrame::OnVertical() {
  if (GetTemplate()) CallReported([this] { ShowOrientation(2); });
}

void CDesignFrame::OnShowPrintable() {
  // Versions are numbered 0 for printing, 1 for the print queue and 2 for customers, as in the
  // update handlers below.
  if (GetTemplate()) CallReported([this] { ShowVersion(0); });
}

void CDesignFrame::OnShowPreview() {
  if (GetTemplate()) CallReported([this] { ShowVersion(1); });
}

void CDesignFrame::OnShowCustomer() {
  if (GetTemplate()) CallReported([this] { ShowVersion(2); });
}

void CDesignFrame::OnMakePreview() {
  if (GetTemplate()) CallReported([this] { MakePreviewVersion(); });
}

void CDesignFrame::OnDropPreview() {
  CDesignTemplate* design = GetTemplate();
  // Tested here as well as in the update handler, since a command can arrive without its menu item
  // having been refreshed.
  if (design && design->HasPreviewImageSet()) CallReported([this] { DropPreviewVersion(); });
}

void CDesignFrame::OnTogglePreview() {
  CDesignTemplate* design = GetTemplate();
  if (!design || !design->SupportsPreviewVersion()) return;
  // The direction comes from what the design holds at this moment, not from a flag in the frame,
  // so it cannot drift from the separate make and drop commands.
  if (design->HasPreviewImageSet())
    CallReported([this] { DropPreviewVersion(); });
  else
    CallReported([this] { MakePreviewVersion(); });
}

void CDesignFrame::OnMakeCustomer() {
  if (GetTemplate()) CallReported([this] { MakeCustomerVersion(); });
}

void CDesignFrame::OnDropCustomer() {
  CDesignTemplate* design = GetTemplate();
  if (design && design->HasCustomerImageSet()) CallReported([this] { DropCustomerVersion(); });
}

void CDesignFrame::OnToggleCustomer() {
  CDesignTemplate* design = GetTemplate();
  if (!design || !design->SupportsCustomerVersion()) return;
  if (design->HasCustomerImageSet())
    CallReported([this] { DropCustomerVersion(); });
  else
    CallReported([this] { MakeCustomerVersion(); });
}

// ----- update rules ------------------------------------------------------------------------------

void CDesignFrame::SetState(CCmdUI* cmdUI, bool enabled, bool checked) {
  cmdUI->Enable(enabled);
  // A disabled item is never shown checked. The handlers below rely on this and may pass a check
  // state without testing whether the command is available.
  cmdUI->SetCheck(enabled && checked ? 1 : 0);
}

// The template is tested first, so the second question is asked only when there is one.
bool CDesignFrame::OrientationSettable() const { return GetTemplate() && IsOrientationSettable(); }

void CDesignFrame::OnUpdateAlways(CCmdUI* cmdUI) { cmdUI->Enable(TRUE); }

void CDesignFrame::OnUpdateOpenTemplate(CCmdUI* cmdUI) {
  CDesignTemplate* design = GetTemplate();
  SetState(cmdUI, design && design->IsOpen(), false);
}

void CDesignFrame::OnUpdateCloseCompact(CCmdUI* cmdUI) {
  CDesignTemplate* design = GetTemplate();
  // A new design has no file on disk yet, so there is nothing to compact.
  SetState(cmdUI, design && design->IsOpen() && !design->IsNew(), false);
}

void CDesignFrame::OnUpdateTemplate(CCmdUI* cmdUI) { SetState(cmdUI, GetTemplate() != nullptr, false); }

void CDesignFrame::OnUpdateOrientationVersions(CCmdUI* cmdUI) {
  // The counterpart of OnUpdateSameVersion: when orientation can be set, exactly one of the two
  // commands is enabled.
  SetState(cmdUI, OrientationSettable() && !HasOrientationVersions(), false);
}

void CDesignFrame::OnUpdateSameVersion(CCmdUI* cmdUI) {
  SetState(cmdUI, OrientationSettable() && HasOrientationVersions(), false);
}

void CDesignFrame::OnUpdateHorizontal(CCmdUI* cmdUI) {
  const bool settable = OrientationSettable();
  // Without separate versions both orientation items are disabled, and SetState then drops the
  // check mark even though GetOrientation still returns a value.
  SetState(cmdUI, settable && HasOrientationVersions(), settable && GetOrientation() == 1);
}

void CDesignFrame::OnUpdateVertical(CCmdUI* cmdUI) {
  const bool settable = OrientationSettable();
  SetState(cmdUI, settable && HasOrientationVersions(), settable && GetOrientation() == 2);
}

void CDesignFrame::OnUpdateShowPrintable(CCmdUI* cmdUI) {
  const bool design = GetTemplate() != nullptr;
  // The printable version needs no test for an image set of its own, so this item is available
  // whenever there is a template.
  SetState(cmdUI, design, design && GetVersion() == 0);
}

void CDesignFrame::OnUpdateShowPreview(CCmdUI* cmdUI) {
  CDesignTemplate* design = GetTemplate();
  // Enabled only when the version exists; the check mark follows the version on screen.
  SetState(cmdUI, design && design->HasPreviewImageSet(), design && GetVersion() == 1);
}

void CDesignFrame::OnUpdateShowCustomer(CCmdUI* cmdUI) {
  CDesignTemplate* design = GetTemplate();
  SetState(cmdUI, design && design->HasCustomerImageSet(), design && GetVersion() == 2);
}

void CDesignFrame::OnUpdateMakePreview(CCmdUI* cmdUI) {
  CDesignTemplate* design = GetTemplate();
  // Make and drop exclude each other: the same support test, with the opposite answer on whether
  // the version exists.
  SetState(cmdUI, design && design->SupportsPreviewVersion() && !design->HasPreviewImageSet(), false);
}

void CDesignFrame::OnUpdateDropPreview(CCmdUI* cmdUI) {
  CDesignTemplate* design = GetTemplate();
  SetState(cmdUI, design && design->SupportsPreviewVersion() && design->HasPreviewImageSet(), false);
}

void CDesignFrame::OnUpdateTogglePreview(CCmdUI* cmdUI) {
  CDesignTemplate* design = GetTemplate();
  // Unlike the make and drop pair, the toggle stays enabled in both states and shows by its check
  // mark whether the version exists.
  SetState(cmdUI, design && design->SupportsPreviewVersion(), design && design->HasPreviewImageSet());
}

void CDesignFrame::OnUpdateMakeCustomer(CCmdUI* cmdUI) {
  CDesignTemplate* design = GetTemplate();
  SetState(cmdUI, design && design->SupportsCustomerVersion() && !design->HasCustomerImageSet(), false);
}

void CDesignFrame::OnUpdateDropCustomer(CCmdUI* cmdUI) {
  CDesignTemplate* design = GetTemplate();
  SetState(cmdUI, design && design->SupportsCustomerVersion() && design->HasCustomerImageSet(), false);
}

void CDesignFrame::OnUpdateToggleCustomer(CCmdUI* cmdUI) {
  CDesignTemplate* design = GetTemplate();
  // Enabled under the same condition that OnToggleCustomer tests before it acts, so the two have
  // to be changed together.
  SetState(cmdUI, design && design->SupportsCustomerVersion(), design && design->HasCustomerImageSet());
}
