#!/usr/bin/env python3
"""Writes the font list's fixture fonts beside this script: a TrueType font whose only character
map is a Windows symbol map, and a bitmap font in BDF. Run it again only to change them."""
import os

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4

HERE = os.path.dirname(os.path.abspath(__file__))


def box_glyph():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 700))
    pen.lineTo((500, 700))
    pen.lineTo((500, 0))
    pen.closePath()
    return pen.glyph()


def symbol_font(path):
    builder = FontBuilder(1000, isTTF=True)
    names = [".notdef", "space", "box"]
    builder.setupGlyphOrder(names)
    # A placeholder Unicode map that the symbol map replaces below.
    builder.setupCharacterMap({0x20: "space", 0x41: "box"})
    builder.setupGlyf({".notdef": box_glyph(), "space": TTGlyphPen(None).glyph(), "box": box_glyph()})
    builder.setupHorizontalMetrics({".notdef": (600, 100), "space": (300, 0), "box": (600, 100)})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Fixture Symbol", "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200, ulCodePageRange1=1 << 31)
    builder.setupPost()
    symbol = cmap_format_4(4)
    symbol.platformID, symbol.platEncID, symbol.language = 3, 0, 0
    symbol.cmap = {0xF020: "space", 0xF041: "box"}
    builder.font["cmap"].tables = [symbol]
    builder.save(path)


BDF = """STARTFONT 2.1
FONT -fixture-Fixture Bitmap-medium-r-normal--8-80-75-75-c-80-iso10646-1
SIZE 8 75 75
FONTBOUNDINGBOX 8 8 0 0
STARTPROPERTIES 4
FAMILY_NAME "Fixture Bitmap"
WEIGHT_NAME "Medium"
FONT_ASCENT 8
FONT_DESCENT 0
ENDPROPERTIES
CHARS 1
STARTCHAR A
ENCODING 65
SWIDTH 1000 0
DWIDTH 8 0
BBX 8 8 0 0
BITMAP
18
24
42
42
7E
42
42
00
ENDCHAR
ENDFONT
"""

if __name__ == "__main__":
    symbol_font(os.path.join(HERE, "fixturesymbol.ttf"))
    with open(os.path.join(HERE, "fixturebitmap.bdf"), "w", encoding="ascii") as out:
        out.write(BDF)
