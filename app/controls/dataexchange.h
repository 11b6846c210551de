// Dialog data exchange of integers shown as text, where an empty box stands for a chosen value.
#pragma once

#include "afx/dialog.h"

// Reading: the box's text without surrounding blanks; an empty text gives emptyValue, any other
// its leading decimal integer (no digits give 0). Writing: an empty box when leaveEmpty is set
// and the value equals emptyValue, otherwise the value.
void DDX_TextInt(CDataExchange* dx, int id, int& value, int emptyValue, bool leaveEmpty);
