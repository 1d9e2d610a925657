#include "raw_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "handlers.hpp"
#include "pools.hpp"
#include "raw_names.hpp"
#include "unique_fd.hpp"

namespace kavlo {
namespace {

// One pick per key: the display stem of the first pick that produced it and the RAW files found for it.
struct Request {
    std::string display_stem;
    std::vector<std::string> paths;
};

using RequestTable = std::unordered_map<std::string, Request>;

// Large enough that a folder of a few thousand entries is listed in one system call.
constexpr std::size_t listing_buffer_size = 256 * 1024;

// The walk: depth first, each folder listed completely with getdents64 before its subfolders are entered,
// each subfolder opened relative to its parent. Only the RAW files whose key was picked are kept, so memory
// grows with those files (plus the names of subfolders still to visit), not with the size of the tree.
class Walk {
  public:
    Walk(RequestTable& requests, std::string root_path)
        : requests_(requests),
          path_(std::move(root_path)),
          buffer_(std::make_unique_for_overwrite<char[]>(listing_buffer_size)) {}

    std::uint64_t run(UniqueFd root) {
        stack_.push_back(Folder{std::move(root), path_.size(), {}, 0});
        list(stack_.back());
        while (!stack_.empty()) {
            Folder& top = stack_.back();
            if (top.next == top.subfolders.size()) {
                stack_.pop_back();
                continue;
            }
            const std::string& name = top.subfolders[top.next++];
            // O_NOFOLLOW: a folder replaced by a link after it was listed is still not followed.
            UniqueFd child(
                ::openat(top.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) continue;
            path_.resize(top.path_size);
            append_component(name);
            Folder folder{std::move(child), path_.size(), {}, 0};
            list(folder);
            if (!folder.subfolders.empty()) stack_.push_back(std::move(folder));
        }
        return ignored_;
    }

  private:
    struct Folder {
        UniqueFd fd;
        std::size_t path_size;  // length of this folder's path text in path_
        std::vector<std::string> subfolders;
        std::size_t next;
    };

    void append_component(std::string_view name) {
        if (path_.empty() || path_.back() != '/') path_.push_back('/');
        append_lossy_utf8(path_, name);
    }

    void list(Folder& folder) {
        for (;;) {
            const ssize_t got = ::getdents64(folder.fd.get(), buffer_.get(), listing_buffer_size);
            // A listing that fails part-way keeps what it already gave: the rest of the folder is skipped.
            if (got <= 0) return;
            for (ssize_t offset = 0; offset < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer_.get() + offset);
                offset += entry->d_reclen;
                visit(folder, entry->d_name, entry->d_type);
            }
        }
    }

    void visit(Folder& folder, const char* c_name, unsigned char type) {
        const std::string_view name(c_name);
        if (name == "." || name == "..") return;
        if (type == DT_UNKNOWN) {
            // Some file systems do not report types in the listing; only then is the entry itself asked.
            struct stat status {};
            if (::fstatat(folder.fd.get(), c_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return;
            if (S_ISDIR(status.st_mode)) {
                type = DT_DIR;
            } else if (S_ISREG(status.st_mode)) {
                type = DT_REG;
            } else {
                return;
            }
        }
        if (type == DT_DIR) {
            folder.subfolders.emplace_back(name);
            return;
        }
        if (type != DT_REG) return;
        if (!is_supported_raw(name)) {
            ++ignored_;
            return;
        }
        if (requests_.empty()) return;
        const auto key = normalized_stem(name);
        if (!key) return;
        const auto found = requests_.find(*key);
        if (found == requests_.end()) return;
        std::string path = path_.substr(0, folder.path_size);
        if (path.empty() || path.back() != '/') path.push_back('/');
        append_lossy_utf8(path, name);
        found->second.paths.push_back(std::move(path));
    }

    RequestTable& requests_;
    std::string path_;
    std::unique_ptr<char[]> buffer_;
    std::vector<Folder> stack_;
    std::uint64_t ignored_ = 0;
};

bool is_directory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

Json to_json(const RawMatch& match) {
    return Json{{"baseFilename", match.base_filename}, {"rawPath", match.raw_path}};
}

Json to_json(const RawAmbiguity& ambiguity) {
    return Json{{"baseFilename", ambiguity.base_filename}, {"candidates", ambiguity.candidates}};
}

Json to_json(const RawMatchReport& report) {
    Json matches = Json::array();
    for (const auto& match : report.matches) matches.push_back(to_json(match));
    Json ambiguous = Json::array();
    for (const auto& ambiguity : report.ambiguous) ambiguous.push_back(to_json(ambiguity));
    Json result = Json::object();
    result["matches"] = std::move(matches);
    result["missing"] = report.missing;
    result["ambiguous"] = std::move(ambiguous);
    result["ignoredCount"] = report.ignored_count;
    return result;
}

bool decode_arg(const Json& value, RawMatch& out) {
    if (!value.is_object()) return false;
    const auto base = value.find("baseFilename");
    const auto path = value.find("rawPath");
    if (base == value.end() || path == value.end()) return false;
    return decode_arg(*base, out.base_filename) && decode_arg(*path, out.raw_path);
}

Result<RawMatchReport> scan_raws(const std::vector<std::string>& selected_base_filenames,
                                 const std::string& source_directory) {
    if (!is_directory(source_directory)) return std::unexpected(std::string(source_unreadable_error));

    // The first pick of each key decides its display stem; picks without a key take no part.
    RequestTable requests;
    requests.reserve(selected_base_filenames.size());
    for (const auto& text : selected_base_filenames) {
        auto key = normalized_stem(text);
        if (!key) continue;
        const auto name = path_file_name(text);
        requests.try_emplace(std::move(*key), Request{std::string(file_name_stem(*name)), {}});
    }

    RawMatchReport report;
    // A folder that exists but cannot be listed gives an ordinary report in which every pick is missing.
    UniqueFd root(::open(source_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root) report.ignored_count = Walk(requests, source_directory).run(std::move(root));

    for (auto& [key, request] : requests) {
        if (request.paths.empty()) {
            report.missing.push_back(std::move(request.display_stem));
        } else if (request.paths.size() == 1) {
            report.matches.push_back(
                RawMatch{std::move(request.display_stem), std::move(request.paths.front())});
        } else {
            std::sort(request.paths.begin(), request.paths.end());
            report.ambiguous.push_back(
                RawAmbiguity{std::move(request.display_stem), std::move(request.paths)});
        }
    }
    const auto by_base_filename = [](const auto& a, const auto& b) {
        return a.base_filename < b.base_filename;
    };
    std::stable_sort(report.matches.begin(), report.matches.end(), by_base_filename);
    std::stable_sort(report.ambiguous.begin(), report.ambiguous.end(), by_base_filename);
    std::stable_sort(report.missing.begin(), report.missing.end());
    return report;
}

void handle_scan_raws(const Json& args, Responder respond) {
    const Args reader(args, "scan_raws");
    auto selected = reader.get<std::vector<std::string>>("selectedBaseFilenames");
    if (!selected) return respond(std::unexpected(std::move(selected.error())));
    auto source = reader.get<std::string>("sourceDirectory");
    if (!source) return respond(std::unexpected(std::move(source.error())));
    answer_from_blocking_job(
        std::move(respond), [selected = std::move(*selected), source = std::move(*source)]() -> Result<Json> {
            auto report = scan_raws(selected, source);
            if (!report) return std::unexpected(std::move(report.error()));
            return to_json(*report);
        });
}

}  // namespace kavlo
