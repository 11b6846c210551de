// Lengths in the frame units of designs and cut marks.
#pragma once

enum FrameUnit { FRAME_UNIT_INCH = 3, FRAME_UNIT_MM = 4, FRAME_UNIT_TWIPS = 5 };

// Converts between inch, millimetre and twips; any other pair leaves the value unchanged.
long double ConvertFrameUnits(double value, int fromUnit, int toUnit);
