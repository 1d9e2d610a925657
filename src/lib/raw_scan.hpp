#pragma once
// The RAW folder scan: which RAW file belongs to each picked photo.

#include <cstdint>
#include <string>
#include <vector>

#include "command.hpp"

namespace kavlo {

/// One pick with exactly one RAW file. Also the input of `copy_raws`.
struct RawMatch {
    std::string base_filename;  ///< the pick's stem exactly as sent (white space and case kept)
    std::string raw_path;       ///< the source folder text joined with the file's relative path
};

/// One pick with two or more RAW files.
struct RawAmbiguity {
    std::string base_filename;
    std::vector<std::string> candidates;  ///< sorted byte-wise
};

/// The result of `scan_raws`; every list sorted byte-wise.
struct RawMatchReport {
    std::vector<RawMatch> matches;
    std::vector<std::string> missing;
    std::vector<RawAmbiguity> ambiguous;
    std::uint64_t ignored_count = 0;  ///< regular files whose extension is not a RAW extension
};

[[nodiscard]] Json to_json(const RawMatch& match);
[[nodiscard]] Json to_json(const RawAmbiguity& ambiguity);
[[nodiscard]] Json to_json(const RawMatchReport& report);

/// A `RawMatch` argument: an object with "baseFilename" and "rawPath" strings; other keys ignored.
bool decode_arg(const Json& value, RawMatch& out);

/// The source folder is missing, not a directory or not accessible.
inline constexpr std::string_view source_unreadable_error = "Seçilen RAW kaynak klasörü okunamıyor.";

/// Walks the tree under `source_directory` once (links inside it not followed, unreadable entries skipped)
/// and matches each pick to the RAW files with the same normalized stem. Fails only when the source folder is
/// not an accessible directory.
[[nodiscard]] Result<RawMatchReport> scan_raws(const std::vector<std::string>& selected_base_filenames,
                                               const std::string& source_directory);

}  // namespace kavlo
