#pragma once
// The verified RAW copy: each matched file delivered under its own name, checked by SHA-256, never replacing
// anything.

#include <cstddef>
#include <string>
#include <vector>

#include "command.hpp"
#include "raw_scan.hpp"

namespace kavlo {

/// One file that was not delivered.
struct CopyFailure {
    std::string path;    ///< the source path exactly as sent
    std::string reason;  ///< a Turkish message or the operating system's error text
};

/// The result of `copy_raws`; every list in the order of the matches.
struct CopyReport {
    std::vector<std::string> copied;           ///< target paths copied and verified in this call
    std::vector<std::string> already_present;  ///< target paths where an identical file already stood
    std::vector<std::string> collisions;  ///< target paths where a different file stood and was left alone
    std::vector<CopyFailure> failed;
};

[[nodiscard]] Json to_json(const CopyFailure& failure);
[[nodiscard]] Json to_json(const CopyReport& report);

/// What became of one file delivered by `copy_one`.
enum class CopyOutcome { copied, already_present, collision };

inline constexpr std::string_view destination_unreadable_error = "Seçilen hedef klasör okunamıyor.";
inline constexpr std::string_view no_file_name_error = "Dosya adı okunamadı.";
inline constexpr std::string_view invalid_target_name_error = "Geçersiz hedef dosya adı.";
inline constexpr std::string_view digest_mismatch_error = "Kopya doğrulama özeti kaynakla eşleşmedi.";

/// Delivers `source` to `target` (a path inside an existing folder). An existing target is only compared. A
/// new copy is written to ".kavlo-partial-<position>-<name>" beside the target, flushed to the medium,
/// verified against the source by digests read back from the medium, renamed to the target without replacing
/// anything that appeared there meanwhile, and the folder is flushed. Fails with a Turkish message or the
/// system's text.
[[nodiscard]] Result<CopyOutcome> copy_one(const std::string& source, const std::string& target,
                                           std::size_t position);

/// Delivers every match into `destination_directory`, one after another; each file gets an outcome in the
/// report. Fails only when the destination is not an accessible directory.
[[nodiscard]] Result<CopyReport> copy_raws(const std::vector<RawMatch>& matches,
                                           const std::string& destination_directory);

}  // namespace kavlo
