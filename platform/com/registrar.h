// Registry scripts, the text form in which in-process servers describe their keys:
//
//   HKCR
//   {
//     %PROGID% = s '%NAME%'
//     {
//       CLSID = s '%CLSID%'
//     }
//     NoRemove CLSID
//     {
//       ForceRemove %CLSID% = s '%NAME%'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//       }
//     }
//   }
//
// Root keys: HKCR, HKCU, HKLM (or their long names). A key may carry a default value
// (= s 'text', = e 'text' for REG_EXPAND_SZ, = d 'number', = b 'hex bytes') and, in
// braces, named values (val name = ...) and subkeys. Registering creates every key and
// sets every value; ForceRemove deletes the key with everything below it first, Delete
// only deletes it. Unregistering deletes the named values, then each key that is not
// NoRemove: a ForceRemove key with everything below it, another key only when no
// subkeys are left. %NAME% is replaced from the map (%% is a percent sign); quotes in
// a quoted text are doubled.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "com/combase.h"

namespace velmora::com {

// DISP_E_EXCEPTION for a script that does not parse or names an unknown replacement,
// else the first registry failure as an HRESULT.
HRESULT UpdateRegistryFromScript(std::u16string_view script,
                                 const std::map<std::u16string, std::u16string>& replacements,
                                 bool doRegister);

}  // namespace velmora::com
