/*
 * Turns a message template, either passed in by the caller or looked up by error code in a
 * built-in English table, into finished text. Both public entry points pick a template, let Expand
 * replace its % sequences, and let Deliver put the result in the caller's buffer or in newly
 * allocated memory. Expand goes through the template twice: first to learn what type each numbered
 * insert reads, then, once the arguments have been fetched in numeric order, to write the text. A
 * step that fails sets the last error and the entry point answers 0. The table is constant, so
 * calls share no message state.
 */
#include "win32/message.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "win32/codepage.h"
#include "win32/cstring.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/misc.h"

namespace {

// One row of the table. Win32 codes and full HRESULTs share the id space, but a 0x8007xxxx row
// could not be found, because FindSystemMessage cuts such ids down to their low 16 bits before it
// searches.
struct SystemMessage {
  DWORD id;
  // A template rather than final text: rows such as 193 hold %1 and need an argument, or
  // FORMAT_MESSAGE_IGNORE_INSERTS, to be formatted.
  const char16_t* text;
};

// English texts as the system gives them, line end included. HRESULTs of FACILITY_WIN32 are
// answered from their Win32 code.
const SystemMessage kSystemMessages[] = {
    {0, u"The operation completed successfully.\r\n"},
    {1, u"Incorrect function.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {4, u"The system cannot open the file.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is invalid.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n"},
    {11, u"An attempt was made to load a program with an incorrect format.\r\n"},
    {13, u"The data is invalid.\r\n"},
    {14, u"Not enough memory resources are available to complete this operation.\r\n"},
    {15, u"The system cannot find the drive specified.\r\n"},
    {16, u"The directory cannot be removed.\r\n"},
    {17, u"The system cannot move the file to a different disk drive.\r\n"},
    {18, u"There are no more files.\r\n"},
    {19, u"The media is write protected.\r\n"},
    {21, u"The device is not ready.\r\n"},
    {25, u"The drive cannot locate a specific area or track on the disk.\r\n"},
    {29, u"The system cannot write to the specified device.\r\n"},
    {30, u"The system cannot read from the specified device.\r\n"},
    {31, u"A device attached to the system is not functioning.\r\n"},
    {32, u"The process cannot access the file because it is being used by another process.\r\n"},
    {33, u"The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {38, u"Reached the end of the file.\r\n"},
    {39, u"The disk is full.\r\n"},
    {50, u"The request is not supported.\r\n"},
    {53, u"The network path was not found.\r\n"},
    {80, u"The file exists.\r\n"},
    {82, u"The directory or file cannot be created.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {109, u"The pipe has been ended.\r\n"},
    {110, u"The system cannot open the device or file specified.\r\n"},
    {111, u"The file name is too long.\r\n"},
    {112, u"There is not enough space on the disk.\r\n"},
    {120, u"This function is not supported on this system.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {123, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, u"The specified module could not be found.\r\n"},
    {127, u"The specified procedure could not be found.\r\n"},
    {131, u"An attempt was made to move the file pointer before the beginning of the file.\r\n"},
    {145, u"The directory is not empty.\r\n"},
    {161, u"The specified path is invalid.\r\n"},
    {170, u"The requested resource is in use.\r\n"},
    {183, u"Cannot create a file when that file already exists.\r\n"},
    {193, u"%1 is not a valid Win32 application.\r\n"},
    {206, u"The filename or extension is too long.\r\n"},
    {223, u"The file size exceeds the limit allowed and cannot be saved.\r\n"},
    {234, u"More data is available.\r\n"},
    {258, u"The wait operation timed out.\r\n"},
    {259, u"No more data is available.\r\n"},
    {267, u"The directory name is invalid.\r\n"},
    {288, u"Attempt to release mutex not owned by caller.\r\n"},
    {298, u"Too many posts were made to a semaphore.\r\n"},
    {317, u"The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {487, u"Attempt to access invalid address.\r\n"},
    {534, u"Arithmetic result exceeded 32 bits.\r\n"},
    {995,
     u"The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
    {997, u"Overlapped I/O operation is in progress.\r\n"},
    {998, u"Invalid access to memory location.\r\n"},
    {1004, u"Invalid flags.\r\n"},
    {1010, u"The configuration registry key is invalid.\r\n"},
    {1011, u"The configuration registry key could not be opened.\r\n"},
    {1012, u"The configuration registry key could not be read.\r\n"},
    {1013, u"The configuration registry key could not be written.\r\n"},
    {1015,
     u"The registry is corrupted. The structure of one of the files containing registry data is corrupted, "
     u"or "
     u"the system's memory image of the file is corrupted, or the file could not be recovered because the "
     u"alternate copy or log was absent or corrupted.\r\n"},
    {1018, u"Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {1113, u"No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {1114, u"A dynamic link library (DLL) initialization routine failed.\r\n"},
    {1117, u"The request could not be performed because of an I/O device error.\r\n"},
    {1168, u"Element not found.\r\n"},
    {1223, u"The operation was canceled by the user.\r\n"},
    {1400, u"Invalid window handle.\r\n"},
    {1410, u"Class already exists.\r\n"},
    {1460, u"This operation returned because the timeout period expired.\r\n"},
    {1700, u"The string binding is invalid.\r\n"},
    {1702, u"The binding handle is invalid.\r\n"},
    {1703, u"The RPC protocol sequence is not supported.\r\n"},
    {1704, u"The RPC protocol sequence is invalid.\r\n"},
    {1705, u"The string universal unique identifier (UUID) is invalid.\r\n"},
    {1706, u"The endpoint format is invalid.\r\n"},
    {1707, u"The network address is invalid.\r\n"},
    {1717, u"The interface is unknown.\r\n"},
    {1722, u"The RPC server is unavailable.\r\n"},
    {1723, u"The RPC server is too busy to complete this operation.\r\n"},
    {1726, u"The remote procedure call failed.\r\n"},
    {1727, u"The remote procedure call failed and did not execute.\r\n"},
    {1728, u"A remote procedure call (RPC) protocol error occurred.\r\n"},
    {1730, u"The transfer syntax is not supported by the RPC server.\r\n"},
    {1745, u"The procedure number is out of range.\r\n"},
    {1783, u"The stub received bad data.\r\n"},
    {1784, u"The supplied user buffer is not valid for the requested operation.\r\n"},
    {1801, u"The printer name is invalid.\r\n"},
    {1804, u"The specified datatype is invalid.\r\n"},
    {1812, u"The specified image file did not contain a resource section.\r\n"},
    {1813, u"The specified resource type cannot be found in the image file.\r\n"},
    {1814, u"The specified resource name cannot be found in the image file.\r\n"},
    {1815, u"The specified resource language ID cannot be found in the image file.\r\n"},
    {2011, u"The specified color profile is invalid.\r\n"},
    {2016, u"The specified color profile was not found.\r\n"},
    {3003, u"A StartDocPrinter call was not issued.\r\n"},
    {3012, u"No printers were found.\r\n"},

    {0x8000FFFF, u"Catastrophic failure\r\n"},
    {0x80004001, u"Not implemented\r\n"},
    {0x80004002, u"No such interface supported\r\n"},
    {0x80004003, u"Invalid pointer\r\n"},
    {0x80004004, u"Operation aborted\r\n"},
    {0x80004005, u"Unspecified error\r\n"},
    {0x8000000A, u"The data necessary to complete this operation is not yet available.\r\n"},
    {0x8000000B, u"The operation attempted to access data outside the valid range\r\n"},
    {0x80040005, u"Need to run the object to perform this operation\r\n"},
    {0x80040110, u"Class does not support aggregation (or class object is remote)\r\n"},
    {0x80040111, u"ClassFactory cannot supply requested class\r\n"},
    {0x80040150, u"Could not read key from registry\r\n"},
    {0x80040151, u"Could not write key to registry\r\n"},
    {0x80040152, u"Could not find the key in the registry\r\n"},
    {0x80040154, u"Class not registered\r\n"},
    {0x80040155, u"Interface not registered\r\n"},
    {0x800401F0, u"CoInitialize has not been called.\r\n"},
    {0x800401F1, u"CoInitialize has already been called.\r\n"},
    {0x800401F3, u"Invalid class string\r\n"},
    {0x800401F8, u"DLL for class not found\r\n"},
    {0x800401F9, u"Error in the DLL\r\n"},
    {0x800401FD, u"Object is not connected to server\r\n"},
    {0x80020001, u"Unknown interface.\r\n"},
    {0x80020003, u"Member not found.\r\n"},
    {0x80020004, u"Parameter not found.\r\n"},
    {0x80020005, u"Type mismatch.\r\n"},
    {0x80020006, u"Unknown name.\r\n"},
    {0x80020007, u"No named arguments.\r\n"},
    {0x80020008, u"Bad variable type.\r\n"},
    {0x80020009, u"Exception occurred.\r\n"},
    {0x8002000A, u"Out of present range.\r\n"},
    {0x8002000B, u"Invalid index.\r\n"},
    {0x8002000D, u"Memory is locked.\r\n"},
    {0x8002000E, u"Invalid number of parameters.\r\n"},
    {0x8002000F, u"Parameter not optional.\r\n"},
    {0x80020012, u"Division by zero.\r\n"},
    {0x80028CA0, u"Type mismatch.\r\n"},
    {0x80030001, u"Unable to perform requested operation.\r\n"},
    {0x80030002, u"%1 could not be found.\r\n"},
    {0x80030003, u"The path %1 could not be found.\r\n"},
    {0x80030004, u"There are insufficient resources to open another file.\r\n"},
    {0x80030005, u"Access Denied.\r\n"},
    {0x80030006, u"Attempted an operation on an invalid object.\r\n"},
    {0x80030008, u"There is insufficient memory available to complete operation.\r\n"},
    {0x80030009, u"Invalid pointer error.\r\n"},
    {0x80030012, u"There are no more entries to return.\r\n"},
    {0x80030013, u"Disk is write-protected.\r\n"},
    {0x80030019, u"An error occurred during a seek operation.\r\n"},
    {0x8003001D, u"A disk error occurred during a write operation.\r\n"},
    {0x8003001E, u"A disk error occurred during a read operation.\r\n"},
    {0x80030020, u"A share violation has occurred.\r\n"},
    {0x80030021, u"A lock violation has occurred.\r\n"},
    {0x80030050, u"%1 already exists.\r\n"},
    {0x80030057, u"Invalid parameter error.\r\n"},
    {0x80030070, u"There is insufficient disk space to complete operation.\r\n"},
    {0x800300F0, u"Illegal write of non-simple property to simple property set.\r\n"},
    {0x800300FA, u"An API call exited abnormally.\r\n"},
    {0x800300FB, u"The file %1 is not a valid compound file.\r\n"},
    {0x800300FC, u"The name %1 is not valid.\r\n"},
    {0x800300FD, u"An unexpected error occurred.\r\n"},
    {0x800300FE, u"That function is not implemented.\r\n"},
    {0x800300FF, u"Invalid flag error.\r\n"},
    {0x80030100, u"Attempted to use an object that is busy.\r\n"},
    {0x80030101, u"The storage has been changed since the last commit.\r\n"},
    {0x80030102, u"Attempted to use an object that has ceased to exist.\r\n"},
    {0x80030103, u"Can't save.\r\n"},
    {0x80030104, u"The compound file %1 was produced with an incompatible version of storage.\r\n"},
    {0x80030105, u"The compound file %1 was produced with a newer version of storage.\r\n"},
    {0x80030106, u"Share.exe or equivalent is required for operation.\r\n"},
    {0x80030107, u"Illegal operation called on non-file based storage.\r\n"},
    {0x80030108, u"Illegal operation called on object with extant marshallings.\r\n"},
    {0x80030109, u"The docfile has been corrupted.\r\n"},
    {0x80030110, u"OLE32.DLL has been loaded at the wrong address.\r\n"},
    {0x80030201, u"The file download was aborted abnormally.  The file is incomplete.\r\n"},
    {0x80030202, u"The file download has been terminated.\r\n"},
    {0x00030200, u"The underlying file was converted to compound file format.\r\n"},
};

// One insert's argument, read ahead of formatting so that inserts may repeat or come out of order.
struct InsertValue {
  // Tells which of i, d and p holds the value. A default-made entry is a null pointer, which is
  // what the unused slot 0 of the values vector stays.
  enum Kind { Int, Double, Pointer } kind = Pointer;
  int64_t i = 0;
  double d = 0;
  const void* p = nullptr;
};

// Hands already fetched values to AppendPrintf, starting at a given insert number and moving up
// one slot per request. That is how a "*" width, a "*" precision and the value itself come from
// neighbouring inserts. It keeps a reference to the vector, so the vector must outlive it.
class InsertArgs : public win32::FormatArgs {
 public:
  InsertArgs(const std::vector<InsertValue>& values, size_t first) : m_values(values), m_next(first) {}
  int64_t NextInt(int bytes) override {
    const InsertValue* v = Take();
    if (!v) return 0;
    // An insert used with two different conversions has one stored kind, so each reader also
    // accepts a value stored as another kind.
    if (v->kind == InsertValue::Pointer) return (int64_t)(intptr_t)v->p;
    // Anything but an 8-byte request is cut to 32 bits and sign-extended. An argument array
    // element is pointer-sized, so a stored 0xFFFFFFFF comes back as -1.
    return bytes == 8 ? v->i : (int32_t)v->i;
  }
  double NextDouble() override {
    const InsertValue* v = Take();
    return v ? (v->kind == InsertValue::Double ? v->d : (double)v->i) : 0.0;
  }
  const void* NextPointer() override {
    const InsertValue* v = Take();
    if (!v) return nullptr;
    return v->kind == InsertValue::Pointer ? v->p : (const void*)(intptr_t)v->i;
  }

 private:
  // Answers null once the values run out, which the readers turn into 0, 0.0 or a null pointer
  // instead of reading past the end.
  const InsertValue* Take() { return m_next < m_values.size() ? &m_values[m_next++] : nullptr; }
  const std::vector<InsertValue>& m_values;
  size_t m_next;
};

// One parsed insert: "%2!08x!" gives number 2 and printf "08x", while a bare "%2" keeps "s" and so
// formats a string.
struct InsertSpec {
  int number = 0;
  std::string printf = "s";  // the conversion between the '!'s, without '%'
};

// What a printf conversion reads: 'i' 32-bit, 'I' 64-bit, 'd' double, 'p' pointer.
char ArgClass(const std::string& spec) {
  // The conversion letter comes last, after flags, width, precision and size. An empty spec counts
  // as a string.
  char conv = spec.empty() ? 's' : spec.back();
  // "I64x" and "lld" read 64 bits; a single l, as in "lu", stays at 32 bits, the size of a Windows
  // long.
  bool is64 = spec.find("I64") != std::string::npos || spec.find("ll") != std::string::npos;
  switch (conv) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c':
    case 'C':
      return is64 ? 'I' : 'i';
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      return 'd';
    // Strings and %p land here, and so does any letter not listed above: all are read as one
    // pointer.
    default:
      return 'p';
  }
}

// Reads one insert and leaves p on the first character after it, including a closed "!...!" part.
// Both passes of Expand use it, so they agree on where an insert ends and which arguments it
// takes.
template <class CharT>
bool ParseInsert(const CharT*& p, InsertSpec& spec) {
  // p is at the first digit after '%'.
  int number = 0;
  // At most two digits belong to the number: "%123" is insert 12 followed by a literal 3.
  int digits = 0;
  while (*p >= '0' && *p <= '9' && digits < 2) {
    number = number * 10 + (*p - '0');
    ++p;
    ++digits;
  }
  spec.number = number;
  spec.printf = "s";
  // The spec counts only when a second '!' closes it. Otherwise p stays on the first '!', which is
  // then output as ordinary text, and the insert remains a string: "%1!" gives argument 1 and an
  // exclamation mark.
  if (*p == '!') {
    const CharT* q = p + 1;
    std::string s;
    while (*q && *q != '!') s.push_back((char)*q++);
    if (*q == '!') {
      spec.printf = s;
      p = q + 1;
    }
  }
  return number >= 1 && number <= 99;
}

// Brings a narrow conversion spec to the character type of the template. Going through unsigned
// char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
template <class CharT>
std::basic_string<CharT> Widen(const char* s) {
  std::basic_string<CharT> r;
  for (; *s; ++s) r.push_back((CharT)(unsigned char)*s);
  return r;
}

// Appends the expanded template to out. It answers false, with the last error set and out
// untouched, when the template has inserts but no arguments were given.
template <class CharT>
bool Expand(const CharT* source, DWORD flags, va_list* arguments, std::basic_string<CharT>& out) {
  const bool ignoreInserts = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
  const bool argumentArray = (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0;
  const DWORD maxWidth = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;

  // First pass: the kind of argument each insert number reads, so a va_list can be walked in order.
  // Inserts run to %99; a "*" width and precision read the next two.
  std::vector<char> classes(102, 0);
  // The highest argument number in use, counting those taken by "*". It stays 0 when inserts are
  // ignored, so a null arguments pointer is then accepted and nothing is fetched.
  int highest = 0;
  if (!ignoreInserts) {
    for (const CharT* p = source; *p; ++p) {
      if (*p != '%') continue;
      ++p;
      if (*p >= '1' && *p <= '9') {
        InsertSpec spec;
        if (!ParseInsert(p, spec)) continue;
        // ParseInsert stopped just past the insert and the loop adds one more. Without the step
        // back, the second insert of "%1%2" would be missed.
        --p;
        highest = std::max(highest, spec.number);
        // Each star takes an int argument ahead of the value: "%1!*.*s!" marks 1 and 2 as ints and
        // 3 as a pointer. The cap of two keeps the largest index at 99 + 2 = 101, the last slot of
        // classes.
        size_t stars = std::min<size_t>(2, (size_t)std::count(spec.printf.begin(), spec.printf.end(), '*'));
        for (size_t k = 0; k < stars; ++k) {
          classes[(size_t)spec.number + k] = 'i';
          highest = std::max(highest, spec.number + (int)k + 1);
        }
        // When the same number appears with different conversions, the last one in the template
        // decides how the argument is fetched.
        classes[(size_t)spec.number + stars] = ArgClass(spec.printf);
      } else if (!*p) {
        // The template ends in a lone '%'. Leaving here keeps the loop's increment from stepping
        // over the terminator.
        break;
      }
    }
  }
  // A system text with an insert, such as code 193, fails here if the caller passes neither
  // arguments nor FORMAT_MESSAGE_IGNORE_INSERTS.
  if (highest > 0 && !arguments) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }

  // Indexed by insert number, so slot 0 is left unused.
  std::vector<InsertValue> values((size_t)highest + 1);
  if (highest > 0) {
    if (argumentArray) {
      // With FORMAT_MESSAGE_ARGUMENT_ARRAY the parameter is not a va_list at all but points to an
      // array of pointer-sized values, where insert 1 is element 0. The array must reach up to the
      // highest insert used.
      auto array = (const DWORD_PTR*)arguments;
      for (int n = 1; n <= highest; ++n) {
        DWORD_PTR raw = array[n - 1];
        InsertValue& v = values[(size_t)n];
        if (classes[(size_t)n] == 'p' || classes[(size_t)n] == 0) {
          v.kind = InsertValue::Pointer;
          v.p = (const void*)raw;
        } else {
          v.kind = InsertValue::Int;
          v.i = (int64_t)raw;
        }
      }
    } else {
      // A va_list can only be walked forward and each step must name the right type, so every
      // number up to the highest is fetched, gaps included. With "%1 %3" nothing describes
      // argument 2, and it is read as a pointer.
      for (int n = 1; n <= highest; ++n) {
        InsertValue& v = values[(size_t)n];
        switch (classes[(size_t)n]) {
          case 'i':
            v.kind = InsertValue::Int;
            // Reading through the pointer moves the caller's own list on, past the arguments
            // fetched here.
            v.i = va_arg(*arguments, int);
            break;
          case 'I':
            v.kind = InsertValue::Int;
            v.i = va_arg(*arguments, long long);
            break;
          case 'd':
            v.kind = InsertValue::Double;
            v.d = va_arg(*arguments, double);
            break;
          default:
            v.kind = InsertValue::Pointer;
            v.p = va_arg(*arguments, const void*);
            break;
        }
      }
    }
  }

  // Second pass. It has no increment of its own, because each branch moves p by the length of what
  // it consumed.
  for (const CharT* p = source; *p;) {
    CharT c = *p;
    if (c == '\r' || c == '\n') {
      // Line ends of the text itself; with the width mask they are dropped for a blank.
      if (c == '\r' && p[1] == '\n') ++p;
      ++p;
      // Only the full mask value turns line breaks into blanks; otherwise a lone CR or LF comes
      // out as CR LF. Breaks written as %n are handled further down and stay in both cases.
      if (maxWidth == FORMAT_MESSAGE_MAX_WIDTH_MASK) {
        out.push_back(' ');
      } else {
        out.push_back('\r');
        out.push_back('\n');
      }
      continue;
    }
    if (c != '%') {
      out.push_back(c);
      ++p;
      continue;
    }
    // Remembers where the '%' stood, so that an ignored insert can be copied out whole.
    const CharT* start = p++;
    CharT e = *p;
    if (e >= '1' && e <= '9') {
      InsertSpec spec;
      ParseInsert(p, spec);
      // The insert goes through unchanged, its "!...!" part included, ready for a later formatting
      // call. Other escapes such as %n and %t are still expanded.
      if (ignoreInserts) {
        out.append(start, p);
        continue;
      }
      std::basic_string<CharT> conversion = Widen<CharT>(("%" + spec.printf).c_str());
      // A fresh reader for each insert, set to its own number, is what lets inserts repeat or
      // appear in any order: "%2 %1" starts at slot 2 and then at slot 1.
      InsertArgs args(values, (size_t)spec.number);
      win32::AppendPrintf(out, conversion.c_str(), args);
      continue;
    }
    switch (e) {
      case '0':
        return true;  // end of message, no line end
      case 'n':
        out.push_back('\r');
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'b':
        out.push_back(' ');
        break;
      case 0:
        // A '%' at the very end is kept as text. Returning here avoids the increment below, which
        // would move p past the terminator.
        out.push_back('%');
        return true;
      default:
        // %%, "% ", "%.", "%!" and any other character stand for themselves.
        out.push_back(e);
        break;
    }
    ++p;
  }
  return true;
}

// Hands over the finished text and answers its length without the terminator. An empty text
// therefore answers 0 as well, though no error is set for it here.
template <class CharT>
DWORD Deliver(const std::basic_string<CharT>& text, DWORD flags, CharT* buffer, DWORD size) {
  // In this mode buffer is really the address of a pointer, cast by the caller, and it receives
  // the new block. The caller owns that block and releases it with LocalFree.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    if (!buffer) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // Here size is a minimum in characters: a text of 5 gets 6 with size 0, and 256 with size 256.
    size_t chars = std::max<size_t>(text.size() + 1, size);
    // The zeroed memory supplies the terminator, as the copy below writes the text alone.
    auto memory = (CharT*)LocalAlloc(LMEM_ZEROINIT, chars * sizeof(CharT));
    if (!memory) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::copy(text.begin(), text.end(), memory);
    *(CharT**)buffer = memory;
    return (DWORD)text.size();
  }
  // The terminator must fit too, so a text of 5 needs a size of 6. A buffer that is too small is
  // left untouched; the text is not cut to fit.
  if (!buffer || text.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return (DWORD)text.size();
}

}  // namespace

namespace win32 {

// Answers a pointer into the constant table, which the caller must not free, or null for an
// unknown id. It leaves the last error alone, so setting it is up to the caller, as SystemSource
// does.
const char16_t* FindSystemMessage(DWORD messageId) {
  // An HRESULT that wraps a Win32 code is reduced to that code: 0x80070005 becomes 5, "Access is
  // denied."
  if ((messageId & 0xFFFF0000u) == 0x80070000u) messageId &= 0xFFFF;
  for (const auto& m : kSystemMessages)
    if (m.id == messageId) return m.text;
  return nullptr;
}

}  // namespace win32

namespace {

// The message text of a FormatMessage call in UTF-16, or null with the last error set.
const char16_t* SystemSource(DWORD flags, DWORD messageId) {
  // Reached when the caller asked for neither a string nor the system table.
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
    // No message tables are compiled into modules.
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  const char16_t* text = win32::FindSystemMessage(messageId);
  if (!text) SetLastError(ERROR_MR_MID_NOT_FOUND);
  return text;
}

}  // namespace

// Answers the characters written without the terminator, or 0 on failure. Any error has been set
// by the step that failed, so the early returns pass 0 on without setting another.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, va_list* arguments) {
  (void)languageId;  // every language gets the English text
  const char16_t* text;
  // The string source wins if FORMAT_MESSAGE_FROM_SYSTEM is given as well; messageId is then not
  // used.
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    text = (const char16_t*)source;
    if (!text) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  } else {
    text = SystemSource(flags, messageId);
    if (!text) return 0;
  }
  std::u16string out;
  if (!Expand(text, flags, arguments, out)) return 0;
  return Deliver(out, flags, buffer, size);
}

// Works like FormatMessageW, but expands a narrow template, so size counts chars, as does the
// result.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments) {
  (void)languageId;
  std::string narrow;
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    if (!source) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    narrow = (const char*)source;
  } else {
    const char16_t* text = SystemSource(flags, messageId);
    if (!text) return 0;
    // The table text is converted before expansion, so arguments are inserted into text already in
    // the ANSI code page and do not go through this conversion themselves.
    narrow = win32::Utf16ToMultiByte(text, CP_ACP);
  }
  std::string out;
  if (!Expand(narrow.c_str(), flags, arguments, out)) return 0;
  return Deliver(out, flags, buffer, size);
}
