#pragma once
// SHA-256 of a whole file, streamed through one fixed 1 MiB buffer.

#include <array>
#include <cstdint>
#include <string>

#include "command.hpp"

namespace kavlo {

using Sha256Digest = std::array<std::uint8_t, 32>;

/// Whether the file's cached pages are dropped before it is read, so that the digest is taken of what is on
/// the medium rather than of what the page cache still holds. Only meaningful for data already flushed.
enum class PageCache { keep, drop };

/// The digest of the file at `path`, or the operating system's text for the open or read error that stopped
/// it. An interrupted read is not retried.
[[nodiscard]] Result<Sha256Digest> sha256(const std::string& path, PageCache cache = PageCache::keep);

/// The digest of the whole file open as `fd` (read from its start with positioned reads, so the descriptor's
/// own offset is left alone), or the operating system's text for the read error that stopped it.
[[nodiscard]] Result<Sha256Digest> sha256(int fd, PageCache cache = PageCache::keep);

/// The digest of `bytes`, for tests and small inputs.
[[nodiscard]] Sha256Digest sha256_of_bytes(std::string_view bytes);

/// Lower-case hexadecimal form of a digest.
[[nodiscard]] std::string to_hex(const Sha256Digest& digest);

}  // namespace kavlo
