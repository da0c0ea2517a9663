// The two exports of XkdParse.dll, as the agent binds them at run time. Both use the
// calling convention of Win32 interfaces (stdcall on 32-bit Windows). Every block they
// return comes from GlobalAlloc (movable, zero-filled, locked); the caller frees the lists
// with FreeGlobalPropertyLists and the text with GlobalFreeLocked
// (contracts/win32/global_property_lists.h). The library keeps process-wide state between
// calls: calls of the two exports must not overlap.
#pragma once

#include <windows.h>

#include <cstdint>

#include "contracts/portable/property_list.h"

namespace zp {

inline constexpr char kXkdParseLibrary[] = "XKDPARSE.DLL";
inline constexpr char kXkdGetMailDataName[] = "XKDParseGetMailDataFromXkdData";
inline constexpr char kXkdGetXkdDataName[] = "XKDParseGetXkdDataFromMailData";

// Reply text -> lists. Arguments: text length; the text (its first NUL at or before the
// length); out: characters after the last form feed; out: number of lists; out: the list
// array (null when none); the printer's model code. Results: 0 done; 1 a null pointer or a
// length of 0; 4 no NUL at or before the length, or a section of 10240 characters or more.
// The lists' texts carry length = strlen.
using XkdGetMailDataFn = uint32_t(WINAPI*)(uint32_t length, const char* text,
                                           uint32_t* unconsumed, uint32_t* list_count,
                                           PropertyList** lists, uint32_t option);

// Lists -> command text. Arguments: number of lists; the lists; out: text length (without
// the terminating NUL; the text may hold a 0x00 byte inside it); out: the text; the
// printer's model code. Results: 0 done; 1 a null pointer or a count of 0; 2 no memory.
using XkdGetXkdDataFn = uint32_t(WINAPI*)(uint32_t list_count, const PropertyList* lists,
                                          uint32_t* text_length, char** text, uint32_t option);

}  // namespace zp
