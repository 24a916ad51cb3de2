// The installations the removal benchmarks remove: generated trees of small
// files, and the plain walk that every removal is measured against.
#pragma once

#include <string>
#include <vector>

namespace bench {

// Below `root`: each of `topFolders`, holding `filesPerFolder` files of 512
// bytes and `subFolders` sub-folders ("pack000" ...) with as many files each.
void MakeGeneratedTree(const std::wstring& root, const std::vector<std::wstring>& topFolders, int subFolders,
                       int filesPerFolder);

// A bare FindFirstFileW / DeleteFileW / RemoveDirectoryW walk of a tree.
void BareDelete(const std::wstring& directory);

}  // namespace bench
