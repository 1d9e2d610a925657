#pragma once
// The front end compiled into the program: its files as stored (compressed) and as served (unpacked).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "command.hpp"

namespace kavlo::platform {

/// One front-end file as the build stored it: zstd-compressed, with its unpacked size.
struct EmbeddedBlob {
    std::string_view path;          ///< "/index.html", "/assets/index-<hash>.js", ...
    std::string_view content_type;  ///< the Content-Type it is served with
    const unsigned char* data;
    std::size_t compressed_size;
    std::size_t size;
};

/// The files of the front-end build, generated at build time.
std::span<const EmbeddedBlob> embedded_front_end_blobs();

/// One unpacked file, ready to serve.
struct Asset {
    std::string content_type;
    std::string body;
};

/// The unpacked front end, by request path.
class AssetTable {
  public:
    /// The file served for `path`; "/" is the entry document. Null when there is none.
    [[nodiscard]] const Asset* find(std::string_view path) const;
    [[nodiscard]] std::size_t size() const { return files_.size(); }

  private:
    friend Result<AssetTable> unpack_assets(std::span<const EmbeddedBlob> blobs);
    std::unordered_map<std::string, Asset> files_;
};

/// Unpacks and checks every file (size and checksum); fails when one is damaged or "/index.html" is missing.
[[nodiscard]] Result<AssetTable> unpack_assets(std::span<const EmbeddedBlob> blobs);

}  // namespace kavlo::platform
