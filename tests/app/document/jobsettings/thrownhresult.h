// The document tests share ThrownHResult; this name stays for the tests here that include it.
#pragma once

#include "../thrownhresult.h"
