#include "sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "os_error.hpp"
#include "unique_fd.hpp"

namespace kavlo {
namespace {

constexpr std::size_t chunk_size = 1024 * 1024;

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// OpenSSL only fails here when it runs out of memory or has no SHA-256 at all.
DigestContext start_digest() {
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 başlatılamadı.");
    return context;
}

Sha256Digest finish_digest(EVP_MD_CTX* context) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256 tamamlanamadı.");
    return digest;
}

}  // namespace

Result<Sha256Digest> sha256(const std::string& path, PageCache cache) {
    // O_NONBLOCK so that a FIFO standing where a file is expected is refused instead of waiting for a writer.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) return std::unexpected(os_error_text(errno));
    return sha256(file.get(), cache);
}

Result<Sha256Digest> sha256(int fd, PageCache cache) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::unexpected(os_error_text(errno));
    if (S_ISDIR(status.st_mode)) return std::unexpected(os_error_text(EISDIR));
    if (!S_ISREG(status.st_mode)) return std::unexpected(os_error_text(EOPNOTSUPP));
    if (cache == PageCache::drop) {
        // Clean pages are dropped, so the reads below go to the medium. Advice that is refused changes
        // nothing about correctness, only about where the bytes come from.
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto context = start_digest();
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(chunk_size);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.get(), chunk_size, offset);
        if (got < 0) return std::unexpected(os_error_text(errno));
        if (got == 0) break;
        offset += got;
        if (EVP_DigestUpdate(context.get(), buffer.get(), static_cast<std::size_t>(got)) != 1)
            throw std::runtime_error("SHA-256 hesaplanamadı.");
    }
    return finish_digest(context.get());
}

Sha256Digest sha256_of_bytes(std::string_view bytes) {
    auto context = start_digest();
    if (EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 hesaplanamadı.");
    return finish_digest(context.get());
}

std::string to_hex(const Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0F]);
    }
    return hex;
}

}  // namespace kavlo
