// Canaries for the fault suite: files planted outside the product whose name,
// size and SHA-1 are recorded, so a test can assert that a removal changed
// nothing that is not the product's. Also the links an attacker would plant.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace testing_support {

struct FileFacts {
    std::wstring path;
    bool exists = false;
    unsigned long long size = 0;
    std::string sha1;  // lower-case hexadecimal
    bool operator==(const FileFacts& other) const {
        return path == other.path && exists == other.exists && size == other.size && sha1 == other.sha1;
    }
};

// The name, size and SHA-1 of a file as it is now.
FileFacts FactsOf(const std::wstring& path);

class CanaryFiles {
public:
    // Plants `count` files of different contents in a folder of their own.
    explicit CanaryFiles(int count = 3);
    CanaryFiles(const CanaryFiles&) = delete;
    CanaryFiles& operator=(const CanaryFiles&) = delete;

    const std::wstring& Folder() const { return dir_.path(); }
    const std::vector<std::wstring>& Files() const { return files_; }
    // Records another existing file (outside the product) as a canary.
    void Watch(const std::wstring& path);
    // Empty when every canary is as planted; otherwise what changed.
    std::string Changes() const;
    // The bytes of the canaries that changed (the larger of their planted and
    // present size); 0 when all are as planted.
    unsigned long long BytesTouched() const;

private:
    ScopedTempDir dir_;
    std::vector<std::wstring> files_;
    std::vector<FileFacts> planted_;
};

// Starts a Unix program of the machine through Wine's unix path (the prefix
// has no drive onto the machine's root); true once started. Wine gives no
// handle to wait on, so callers wait for the program's result instead.
bool RunUnix(const std::wstring& program, const std::string& arguments);

// Makes `link` a Unix symbolic link (or, with `hard`, a hard link) to the
// existing `target`; true once the link is visible. Removed by RemoveUnixLink.
bool MakeUnixLink(const std::wstring& link, const std::wstring& target, bool hard = false);
// Removes a link made by MakeUnixLink without touching its target.
void RemoveUnixLink(const std::wstring& link);

}  // namespace testing_support
