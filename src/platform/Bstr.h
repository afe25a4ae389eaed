// BSTR: a length-prefixed, NUL-terminated UTF-16 block. The pointer addresses the first unit; the
// 32-bit byte length sits just before it.
#pragma once

#include "platform/Com.h"

using BSTR = WCHAR*;

// A new BSTR holding `units` units copied from `text` (null text leaves them zero) plus a
// terminator. Null when allocation fails.
BSTR SysAllocStringLen(const WCHAR* text, std::uint32_t units);
// A new BSTR holding the zero-terminated text; null for a null text.
BSTR SysAllocString(const WCHAR* text);
// Frees a BSTR; null is ignored.
void SysFreeString(BSTR s);
// Number of units (not counting the terminator); 0 for null.
std::uint32_t SysStringLen(BSTR s);
