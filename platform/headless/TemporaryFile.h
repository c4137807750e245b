#pragma once
// A file written under a hidden name beside its target and renamed over the target only when it is
// complete, so a failure leaves the old file, or none, and never half of one. Without commit() the
// temporary file is removed when this goes out of scope.
//
// Every failure throws std::system_error holding the errno of the call that failed; the caller
// names the file in its own message.

#include <cstdio>
#include <filesystem>
#include <string>

namespace glimmer {

class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] std::FILE* stream() const { return m_file; }

    // Flushes the data to the disk, closes the file and renames it over the target.
    void commit();

private:
    std::filesystem::path m_target;
    std::string m_name;
    std::FILE* m_file = nullptr;
    bool m_committed = false;
};

}  // namespace glimmer
