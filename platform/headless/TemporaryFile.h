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
// A target that is a symbolic link is followed to the file it names, which is written beside
// itself: the link stays a link, and a link that names no file yet gets one. A target that is no
// regular file (a FIFO another program reads, a device, a socket, a directory) is refused before
// anything is made, since putting a file in its place would take it from whoever uses it.
//
// A new file gets the mode 0666 less the umask, as any program's new file does; a file replaced
// keeps its mode.
//
// Every failure throws std::system_error holding the errno of the call that failed, or for a
// refused target a code of targetCategory() that says what is there; the caller names the file in
// its own message.

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace glimmer {

// Why a target that exists cannot take a file: its message says what is there instead.
enum class RefusedTarget { Fifo = 1, Device, Socket };
const std::error_category& targetCategory() noexcept;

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

    std::filesystem::path m_target;  // the file written: the target, or the file its link names
    std::filesystem::path m_directory;
    std::string m_name;  // the hidden name of a named file; empty while the file has none
    std::FILE* m_file = nullptr;
    bool m_committed = false;
};

}  // namespace glimmer
