#include "hostos/output_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

std::string hostos::write_whole_file(const std::filesystem::path& path, const void* bytes, std::size_t size) {
    std::filesystem::path temporary = path;
    temporary += ".temp";
    std::string reason;
    {
        errno = 0;
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out.is_open()) {
            out.write(static_cast<const char*>(bytes), std::streamsize(size));
            out.close();
        }
        if (!out) reason = errno != 0 ? std::strerror(errno) : "the write failed";
    }
    std::error_code error;
    if (reason.empty()) {
        std::filesystem::rename(temporary, path, error);
        if (error) reason = error.message();
    }
    if (!reason.empty()) std::filesystem::remove(temporary, error);
    return reason;
}
