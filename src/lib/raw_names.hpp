#pragma once
// Which file belongs to which requested photo: the matching key of a name and the RAW extension list.

#include <optional>
#include <string>
#include <string_view>

namespace kavlo {

/// The last component of a "/"-separated path. Trailing separators and "." components are ignored; an empty
/// path, the root alone or a path ending in ".." has no file name.
[[nodiscard]] std::optional<std::string_view> path_file_name(std::string_view path);

/// The stem of a file name: everything before its last ".", or the whole name when it has no "." or only a
/// leading one (".DS_Store").
[[nodiscard]] std::string_view file_name_stem(std::string_view file_name);

/// The extension of a file name: everything after its last "." (possibly empty), or nothing when the name has
/// no
/// "." or only a leading one.
[[nodiscard]] std::optional<std::string_view> file_name_extension(std::string_view file_name);

/// The matching key of a photo identifier, file name or path: its stem, trimmed of Unicode white space and
/// lower-cased with the locale-independent full mapping. Nothing when there is no stem, the stem is not valid
/// UTF-8, or nothing is left after trimming.
[[nodiscard]] std::optional<std::string> normalized_stem(std::string_view path);

/// Whether the path names a RAW file by its extension (one of 19, compared after lower-casing).
[[nodiscard]] bool is_supported_raw(std::string_view path);

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

/// Appends `text` to `out`, each ill-formed UTF-8 sequence replaced by U+FFFD.
void append_lossy_utf8(std::string& out, std::string_view text);

/// `text` with each ill-formed UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view text);

}  // namespace kavlo
