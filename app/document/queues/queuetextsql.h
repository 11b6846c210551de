// How the queue statements bind and read their texts and dates.
#pragma once

#include "core/sql/value.h"
#include "document/queues/queueentry.h"
#include "win32/cstring.h"

// Null for empty text, else the text (bound as UTF-8).
sql::Value MakeTextValue(const char16_t* text);
inline sql::Value MakeTextValue(const CString& text) { return MakeTextValue(text.GetString()); }

// A cell as wide text: text cells through their own encoding; byte cells as UTF-8 when they are
// valid UTF-8, else as Windows-1252 (rows written before the writers bound UTF-8); empty for NULL.
CString QueueCellText(const sql::Value& value);
bool IsValidUtf8(std::string_view bytes);

// A date cell as an OLE date; false (date 0.0) when it holds no valid date.
bool QueueCellDate(const sql::Value& value, double& date);

// Adds the pairs of one packed text column ("name:value|name:value", ":" in names written as
// "&colon;", "|" in values as "&upright;"); a name already present keeps its value.
void AddQueuePackedTexts(const CString& packed, CQueueTexts& texts);
