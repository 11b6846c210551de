/*
 * Presets the inherited sort keys: folder in slot 0, subject in slot 1.
 */
#include "core/itemssort.h"

CItemsSort::CItemsSort() {
  keys[0].Type = TYPE_FOLDER;
  keys[1].Type = TYPE_SUBJECT;
}
