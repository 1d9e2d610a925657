/*
 * Decompresses each zstd blob stored at build time into a table keyed by request path, and answers
 * lookups from that table. unpack_assets stops at the first damaged file and only returns a table
 * that has an entry document.
 */
#include "embedded_assets.hpp"

#include <zstd.h>

namespace kavlo::platform {

const Asset* AssetTable::find(std::string_view path) const {
    // Both "" and "/" map to the entry document. Every other path must match a stored key exactly.
    if (path == "/" || path.empty()) path = "/index.html";
    auto found = files_.find(std::string(path));
    return found == files_.end() ? nullptr : &found->second;
}

Result<AssetTable> unpack_assets(std::span<const EmbeddedBlob> blobs) {
    AssetTable table;
    for (const auto& blob : blobs) {
        std::string body(blob.size, '\0');
        const std::size_t written =
            ZSTD_decompress(body.data(), body.size(), blob.data, blob.compressed_size);
        if (ZSTD_isError(written))
            return std::unexpected("front-end file " + std::string(blob.path) + ": " +
                                   ZSTD_getErrorName(written));
        // This catches a blob whose stored unpacked size disagrees with what zstd actually
        // produced.
        if (written != blob.size)
            return std::unexpected("front-end file " + std::string(blob.path) + ": unpacked size differs");
        table.files_.emplace(std::string(blob.path), Asset{std::string(blob.content_type), std::move(body)});
    }
    if (table.find("/index.html") == nullptr) return std::unexpected("front end has no /index.html");
    return table;
}

}  // namespace kavlo::platform
