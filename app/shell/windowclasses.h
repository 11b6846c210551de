// Window classes set up once at start-up.
#pragma once

// "yvoButtonListCtl": a copy of the grid's class "wyrGridCtl" with the default procedure, the
// arrow cursor and the button-face background; fails while the grid's class is not registered.
bool RegisterButtonListClass();
