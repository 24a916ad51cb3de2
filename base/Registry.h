// Reading registry values defensively: wrong types, missing terminators and
// over-long data give a failure instead of garbage.
#pragma once

#include <windows.h>

#include <string>

#include "base/WinHandle.h"

namespace registry {

// Opens parent\subKey for `access` (with a view flag when wanted); an empty
// owner on failure.
win::UniqueRegKey OpenKey(HKEY parent, const wchar_t* subKey, REGSAM access = KEY_READ);

// Reads a REG_SZ value (or REG_EXPAND_SZ when allowed, unexpanded) of an open
// key into `text`. False when the value is missing, of another type, or longer
// than maxChars characters; `text` is then left unchanged.
bool ReadString(HKEY key, const wchar_t* name, size_t maxChars, bool allowExpandType, std::wstring& text);

// Reads an ANSI REG_SZ (or REG_EXPAND_SZ) value of at most maxBytes bytes
// through the ANSI interface; the text ends at the first zero byte, and the
// stored data need not carry a terminator. False when missing, of another
// type or longer.
bool ReadAnsiString(HKEY key, const char* name, size_t maxBytes, std::string& text);

// The same for root\subKey opened with `view` (0, KEY_WOW64_32KEY or
// KEY_WOW64_64KEY); empty on any failure.
std::wstring ReadString(HKEY root, const wchar_t* subKey, const wchar_t* name, size_t maxChars, REGSAM view = 0,
                        bool allowExpandType = false);

// Creates root\subKey when missing (opened with `view`) and writes a REG_SZ
// value, or a REG_DWORD value. False when the key cannot be opened or the
// value not written.
bool WriteString(HKEY root, const wchar_t* subKey, const wchar_t* name, const std::wstring& text, REGSAM view = 0);
bool WriteDword(HKEY root, const wchar_t* subKey, const wchar_t* name, DWORD value, REGSAM view = 0);

}  // namespace registry
