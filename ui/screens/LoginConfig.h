// The login entries of the product's per-user settings file,
// "%APPDATA%\Kelwp\config.set" (an INI file): [login] token and token_key,
// which let the product log the user in by itself at its next start.
#pragma once

#include <string>

namespace login_config {

// The most a token entry is read with.
constexpr size_t kMaxTokenChars = 1024;

// The settings file of the current user, its folder created when missing.
// Empty when the application-data folder is unknown, the folder cannot be
// made, or the folder or the file is a link (the program runs elevated: it
// writes nowhere a link would lead it).
std::wstring UserConfigFile();

// [login] token of `file` (at most kMaxTokenChars characters); empty when absent.
std::wstring ReadToken(const std::wstring& file);

// Whether a value can be written as it is: at most kMaxTokenChars characters
// and no control characters (a line break would add entries of its own).
bool IsWritableValue(const std::wstring& value);

// Writes [login] token and token_key; a value that is not writable as it is
// is written empty. False when the file could not be written.
bool WriteLogin(const std::wstring& file, const std::wstring& token, const std::wstring& tokenKey);

}  // namespace login_config
