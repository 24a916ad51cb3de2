// Small path and file-system helpers shared by every subsystem.
#pragma once

#include <string>
#include <vector>

namespace path {

// Joins a directory and a relative name with exactly one backslash between them.
std::wstring Join(const std::wstring& directory, const std::wstring& name);
// The directory part of a path, without its trailing backslash.
std::wstring Parent(const std::wstring& path);
// The last component of a path.
std::wstring FileName(const std::wstring& path);

bool Exists(const std::wstring& path);           // any existing file or directory
bool IsExistingFile(const std::wstring& path);   // an existing file, not a directory
bool DirectoryExists(const std::wstring& path);

// The full path of this process's executable, and its directory.
std::wstring ModulePath();
std::wstring ModuleDirectory();
// The system temporary directory with a trailing backslash.
std::wstring TempDirectory();

// The components of a path split at "\" and "/"; empty components (from
// doubled separators) are dropped.
std::vector<std::wstring> SplitComponents(const std::wstring& path);

// Why `name` does not name something inside the directory it is joined to:
// empty, absolute, with a drive or stream name (":"), a wildcard or reserved
// character, a control character, or a "." or ".." component (or one that
// Windows trims to it, such as "..." or ". ."). Empty when it is a plain
// relative path. Doubled separators are refused unless `allowEmptyComponents`
// (the product's registry lists write "a\b" where they mean "a").
std::wstring WhyUnsafeRelativePath(const std::wstring& name, bool allowEmptyComponents);

}  // namespace path

namespace text {

std::wstring FromUtf8(const std::string& utf8);
std::string ToUtf8(const std::wstring& wide);
std::string ToCodePage(const std::wstring& wide, unsigned codePage);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
// White space (as iswspace classifies it) removed at both ends.
std::wstring Trim(const std::wstring& text);

}  // namespace text
