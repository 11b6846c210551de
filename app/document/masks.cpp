#include "document/masks.h"

// The shared code reports this list's failures from these lines.
const BackgroundsFormSites CMasks::sites = {LIST_SITE,   // no mask has the key
                                            LIST_SITE,   // the position is not valid
                                            LIST_SITE,   // the list word's major version is not 1
                                            LIST_SITE};  // an entry word's major version is not 1
