#pragma once
// A file written beside its target and put in the target's place only when it is complete, so a
// failure leaves the old file, or none, and never half of one.
//
// Where the file system allows, the file has no name at all until commit(): a process killed
// while writing leaves nothing behind. commit() gives it the target's name, through a short hidden
// name and a rename when a file of that name is to be replaced. Where the file system cannot make
// unnamed files, the file is made under a short hidden name from the start and removed again when
// this goes out of scope without commit().
//
// A new file gets the mode 0666 less the umask, as any program's new file does; a file replaced
// keeps its mode.
//
// Every failure throws std::system_error holding the errno of the call that failed; the caller
// names the file in its own message.

#include <cstdio>
#include <filesystem>
#include <string>

namespace glimmer {

class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] std::FILE* stream() const { return m_file; }

    // Flushes the data to the disk, closes the file and puts it in the target's place.
    void commit();

private:
    void openUnnamed();
    void openNamed();
    void giveTargetName(int descriptor);

    std::filesystem::path m_target;
    std::filesystem::path m_directory;
    std::string m_name;  // the hidden name of a named file; empty while the file has none
    std::FILE* m_file = nullptr;
    bool m_committed = false;
};

}  // namespace glimmer
