// Detail values as text: field names, conversions, comparison, names and label templates.
#pragma once

#include "com/comdef.h"
#include "document/details.h"

struct CResolvedDetailField {
  CObjectID id;         // empty when no definition answers the name
  int32_t special = 0;  // the standard name's code, 0 for other names
};

// Unquoted names are first matched (case ignored) against the standard names.
CResolvedDetailField ResolveDetailField(const CString& name, bool quoted, const CDetailFields& fields);

// Text, empty, or an error value (E_INVALIDARG) for a name that finds nothing.
_variant_t GetDetailValue(const CString& name, bool quoted, const CDetailFields& fields,
                          const CDetailValues& values, const CString* nameText = nullptr,
                          const CString* keyText = nullptr);

// "@field", "@\"field\"", "@<field>", "{first|then|else}", "@@", "{{"; "@<>[, ]" lists every field.
CString FormatDetails(const CString& pattern, const CDetailFields& fields, const CDetailValues& values,
                      const CString* nameText = nullptr, const CString* keyText = nullptr);

CString VariantToText(const VARIANT& value);
// Empty when the conversion fails or the type has no value form.
_variant_t ConvertToFieldType(const VARIANT& value, int32_t type);
int CompareFieldValues(const VARIANT& a, const VARIANT& b, int32_t type);

// False for fewer than two words (outputs untouched); two words leave middle untouched.
bool SplitName(const CString& fullName, CString& first, CString& middle, CString& last);

CString GetFirstName(const CDetailFields& fields, const CDetailValues& values);
CString GetLastName(const CDetailFields& fields, const CDetailValues& values);
CString GetMiddleName(const CDetailFields& fields, const CDetailValues& values);

CString GetEmailField(const CDetailFields& fields);
CString GetHeightField(const CDetailFields& fields);
CString GetSortField(const CDetailFields& fields);
CString GetUniqueField(const CDetailFields& fields);
CString GetEmailText(const CDetailFields& fields, const CDetailValues& values);
CString GetUniqueText(const CDetailFields& fields, const CDetailValues& values);
