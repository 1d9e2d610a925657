/*
 * Recognises RAW photo files by their extension and turns file names into comparison keys, and
 * validates or repairs UTF-8 text. The path helpers pick the last meaningful component of a path
 * and split it into stem and extension. `normalized_stem` trims and lower-cases a stem, with an
 * ASCII fast path and ICU's root-locale mapping otherwise. `is_supported_raw` lower-cases an
 * extension and compares it, packed into one integer, against a compile-time table.
 * `utf8_sequence` is the one decoder behind both validation and lossy repair, so both agree on
 * where each sequence ends.
 */
#include "raw_names.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <array>
#include <cstdint>

#include "text.hpp"

namespace kavlo {
namespace {

// The RAW extensions, lower case, three bytes each.
constexpr std::array<std::string_view, 19> raw_extensions = {
    "3fr", "arw", "cr2", "cr3", "crw", "dng", "iiq", "mos", "mrw", "nef",
    "orf", "pef", "raf", "raw", "rw2", "rwl", "sr2", "srf", "x3f",
};

// Packs three bytes into one integer, first byte lowest, so each table check is a single integer
// compare; the text must have at least three bytes.
constexpr std::uint32_t pack3(std::string_view s) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16;
}

// Built at compile time from `raw_extensions`, so the packed keys always match the text table
// entry for entry.
constexpr std::array<std::uint32_t, 19> packed_raw_extensions = [] {
    std::array<std::uint32_t, 19> packed{};
    for (std::size_t i = 0; i < raw_extensions.size(); ++i) packed[i] = pack3(raw_extensions[i]);
    return packed;
}();

// The caller must lower-case first; the size check also keeps `pack3` within bounds.
bool is_raw_extension_bytes(std::string_view lower) {
    if (lower.size() != 3) return false;
    const std::uint32_t key = pack3(lower);
    for (std::uint32_t candidate : packed_raw_extensions) {
        if (candidate == key) return true;
    }
    return false;
}

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// White_Space within ASCII: TAB, LF, VT, FF, CR and SPACE.
bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Length of the well-formed UTF-8 sequence at the start of `text` (true), or of its maximal ill-formed
// subpart, at least one byte (false).
bool utf8_sequence(std::string_view text, std::size_t& length) {
    // `text` must not be empty, since the lead byte is read unchecked.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        length = 1;
        return true;
    }
    std::size_t needed = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // Lead bytes C0, C1 and F5 to FF never start a well-formed sequence, so they fail as one
        // byte.
        length = 1;
        return false;
    }
    // `length` counts only accepted bytes, so a failure reports the maximal ill-formed subpart:
    // for E0 80 the second byte is below A0, so the result is false with length 1.
    length = 1;
    for (std::size_t i = 1; i <= needed; ++i) {
        if (i >= text.size()) return false;
        const unsigned char c = byte(i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (c < lo || c > hi) return false;
        ++length;
    }
    return true;
}

// The default full lower-case mapping of valid UTF-8, root locale: İ becomes i + U+0307, a final Σ becomes ς.
std::string unicode_lower(std::string_view text) {
    if (is_ascii(text)) {
        std::string lower(text);
        for (char& c : lower) c = ascii_lower(c);
        return lower;
    }
    std::string lower;
    lower.reserve(text.size() + 4);
    icu::StringByteSink<std::string> sink(&lower);
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects the root locale. On an ICU failure the input is returned
    // unchanged.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                              sink, nullptr, status);
    if (U_FAILURE(status)) return std::string(text);
    return lower;
}

std::optional<std::string_view> extension_of(std::string_view path) {
    const auto name = path_file_name(path);
    if (!name) return std::nullopt;
    return file_name_extension(*name);
}

}  // namespace

// Walks back over trailing slashes and "." components: "a/b/./" trims to "a/b/.", skips ".", then
// yields "b". "/" and "" give none, and a final ".." gives none.
std::optional<std::string_view> path_file_name(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0) {
        while (end > 0 && path[end - 1] == '/') --end;
        if (end == 0) return std::nullopt;
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view component = path.substr(begin, end - begin);
        if (component == "..") return std::nullopt;
        if (component != ".") return component;
        end = begin;
    }
    return std::nullopt;
}

// A dot at position 0 is not a separator: ".hidden" is its own stem with no extension, while
// "a.tar.gz" gives stem "a.tar" and extension "gz".
std::string_view file_name_stem(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return file_name;
    return file_name.substr(0, dot);
}

std::optional<std::string_view> file_name_extension(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return file_name.substr(dot + 1);
}

// A stem that is empty after trimming gives no key: "  .nef" has the stem "  ", which trims to
// nothing. A non-ASCII stem that is not valid UTF-8 also gives none.
std::optional<std::string> normalized_stem(std::string_view path) {
    const auto name = path_file_name(path);
    if (!name) return std::nullopt;
    const std::string_view stem = file_name_stem(*name);
    std::string key;
    if (is_ascii(stem)) {
        std::size_t begin = 0;
        std::size_t end = stem.size();
        while (begin < end && is_ascii_white_space(stem[begin])) ++begin;
        while (end > begin && is_ascii_white_space(stem[end - 1])) --end;
        key.assign(stem.substr(begin, end - begin));
        for (char& c : key) c = ascii_lower(c);
    } else {
        if (!is_valid_utf8(stem)) return std::nullopt;
        key = unicode_lower(trim_white_space(stem));
    }
    if (key.empty()) return std::nullopt;
    return key;
}

// "IMG.NEF" lower-cases to "nef" and matches. "x.jpeg" fails on length before any table lookup.
bool is_supported_raw(std::string_view path) {
    const auto extension = extension_of(path);
    if (!extension) return false;
    if (is_ascii(*extension)) {
        if (extension->size() != 3) return false;
        const char lower[3] = {ascii_lower((*extension)[0]), ascii_lower((*extension)[1]),
                               ascii_lower((*extension)[2])};
        return is_raw_extension_bytes(std::string_view(lower, 3));
    }
    // Rare: a non-ASCII extension can only lower-case to an ASCII one through signs such as KELVIN SIGN, but
    // the rule is the mapping, so it is applied.
    if (!is_valid_utf8(*extension)) return false;
    return is_raw_extension_bytes(unicode_lower(*extension));
}

bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        if (!utf8_sequence(text.substr(i), length)) return false;
        i += length;
    }
    return true;
}

// Valid text is appended whole. Otherwise each ill-formed subpart becomes one fixed three-byte
// sequence. Because `length` is at least 1, the loop always advances.
void append_lossy_utf8(std::string& out, std::string_view text) {
    if (is_valid_utf8(text)) {
        out.append(text);
        return;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 0;
        const bool valid = utf8_sequence(text.substr(i), length);
        if (valid) {
            out.append(text.substr(i, length));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        i += length;
    }
}

// The reserve covers valid input; each replacement can grow the output past it.
std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_lossy_utf8(out, text);
    return out;
}

}  // namespace kavlo
