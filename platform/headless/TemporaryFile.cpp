#include "TemporaryFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace glimmer {

namespace {

constexpr mode_t kFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;

[[noreturn]] void failWith(int errorNumber) {
    throw std::system_error(errorNumber, std::generic_category());
}

}  // namespace

TemporaryFile::TemporaryFile(const std::filesystem::path& target) : m_target(target) {
    const std::filesystem::path pattern =
        target.parent_path() / ("." + target.filename().string() + ".XXXXXX");
    m_name = pattern.string();
    const int descriptor = mkstemp(m_name.data());
    if (descriptor < 0) {
        m_name.clear();
        failWith(errno);
    }
    m_file = fdopen(descriptor, "wb");
    if (m_file == nullptr || fchmod(descriptor, kFileMode) != 0) {
        // The destructor does not run for a constructor that throws: clean up here.
        const int cause = errno;
        if (m_file != nullptr) {
            std::fclose(m_file);
        } else {
            close(descriptor);
        }
        std::remove(m_name.c_str());
        failWith(cause);
    }
}

TemporaryFile::~TemporaryFile() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
    if (!m_committed && !m_name.empty()) {
        std::remove(m_name.c_str());
    }
}

void TemporaryFile::commit() {
    if (std::fflush(m_file) != 0 || fsync(fileno(m_file)) != 0) {
        failWith(errno);
    }
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (closed != 0) {
        failWith(errno);
    }
    if (std::rename(m_name.c_str(), m_target.c_str()) != 0) {
        failWith(errno);
    }
    m_committed = true;
}

}  // namespace glimmer
