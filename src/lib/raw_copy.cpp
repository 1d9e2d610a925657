#include "raw_copy.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <future>
#include <optional>
#include <system_error>
#include <variant>

#include "handlers.hpp"
#include "os_error.hpp"
#include "pools.hpp"
#include "raw_names.hpp"
#include "sha256.hpp"
#include "unique_fd.hpp"

namespace kavlo {
namespace {

using Failure = std::unexpected<std::string>;

Failure os_failure(int error_number) { return Failure(os_error_text(error_number)); }

// Runs `work` on a thread of its own while the caller goes on, so that two files can be hashed at once on two
// cores. Without a thread to spare it runs at once, on the caller's thread.
template <class Work>
auto start_concurrently(Work work) -> std::future<decltype(work())> {
    try {
        return std::async(std::launch::async, std::move(work));
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(work));
    }
}

// Copies the bytes of `from` to `to` with the kernel's in-kernel copy where the file systems allow it,
// otherwise sendfile, otherwise plain reads and writes. Either way nothing passes through a buffer of ours
// unless it must.
Result<void> copy_contents(int from, int to) {
    constexpr std::size_t step = 1u << 30;
    bool copied_any = false;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, step, 0);
        if (n > 0) {
            copied_any = true;
            continue;
        }
        if (n == 0) return {};
        if (errno == EINTR) continue;
        const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
        if (!unsupported || copied_any) return os_failure(errno);
        break;
    }
    for (;;) {
        const ssize_t n = ::sendfile(to, from, nullptr, step);
        if (n > 0) {
            copied_any = true;
            continue;
        }
        if (n == 0) return {};
        if (errno == EINTR) continue;
        if ((errno != EINVAL && errno != ENOSYS) || copied_any) return os_failure(errno);
        break;
    }
    std::vector<char> buffer(1024 * 1024);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        if (got == 0) return {};
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return os_failure(errno);
            }
            done += put;
        }
    }
}

// The platform's whole-file copy: contents and permission bits, into a new file that must not exist yet. The
// copy stays open for reading, so that it can be flushed and hashed back whatever its permission bits say.
// Set-user-ID, set-group-ID and sticky bits are not carried over, so that a copy made by a privileged process
// never becomes a privileged program.
Result<UniqueFd> copy_file_unflushed(const std::string& source, const std::string& partial) {
    // O_NONBLOCK so that opening a FIFO does not wait for a writer; it is refused below.
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!from) return os_failure(errno);
    struct stat status {};
    if (::fstat(from.get(), &status) != 0) return os_failure(errno);
    if (S_ISDIR(status.st_mode)) return os_failure(EISDIR);
    if (!S_ISREG(status.st_mode)) return os_failure(EOPNOTSUPP);
    const mode_t permissions = status.st_mode & 0777;
    UniqueFd to(::open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, permissions));
    if (!to) return os_failure(errno);
    // The creation mode passed through the umask; the copy carries the source's bits exactly.
    if (::fchmod(to.get(), permissions) != 0) return os_failure(errno);
    if (auto copied = copy_contents(from.get(), to.get()); !copied) return Failure(copied.error());
    return to;
}

// Flushes a folder's entries (the rename) to the medium. File systems that cannot flush a folder say so with
// EINVAL; nothing more can be done there.
Result<void> flush_folder(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return os_failure(errno);
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return os_failure(errno);
    return {};
}

enum class Placed { placed, target_exists };

// Gives the partial file the target's name only if nothing stands there: a file that appeared at the target
// after it was checked is never replaced.
Result<Placed> rename_without_replacing(const std::string& partial, const std::string& target) {
    if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return Placed::placed;
    if (errno == EEXIST) return Placed::target_exists;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return os_failure(errno);
    // File systems without the no-replace rename: a hard link never replaces either.
    if (::link(partial.c_str(), target.c_str()) == 0) {
        (void)::unlink(partial.c_str());
        return Placed::placed;
    }
    if (errno == EEXIST) return Placed::target_exists;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return os_failure(errno);
    // Neither is available (some network and FAT-like volumes): check, then rename, which leaves only a short
    // window in which a newly appeared target could be replaced.
    struct stat status {};
    if (::lstat(target.c_str(), &status) == 0) return Placed::target_exists;
    if (::rename(partial.c_str(), target.c_str()) != 0) return os_failure(errno);
    return Placed::placed;
}

Result<CopyOutcome> compare_with_existing(const std::string& source, const std::string& target) {
    auto source_digest = start_concurrently([&source] { return sha256(source); });
    const auto target_digest = sha256(target);
    const auto source_result = source_digest.get();
    if (!source_result) return Failure(source_result.error());
    if (!target_digest) return Failure(target_digest.error());
    return *source_result == *target_digest ? CopyOutcome::already_present : CopyOutcome::collision;
}

}  // namespace

Json to_json(const CopyFailure& failure) { return Json{{"path", failure.path}, {"reason", failure.reason}}; }

Json to_json(const CopyReport& report) {
    Json failed = Json::array();
    for (const auto& failure : report.failed) failed.push_back(to_json(failure));
    Json result = Json::object();
    result["copied"] = report.copied;
    result["alreadyPresent"] = report.already_present;
    result["collisions"] = report.collisions;
    result["failed"] = std::move(failed);
    return result;
}

namespace {

// A copy written to its partial file but not yet flushed, verified or named.
struct PendingCopy {
    std::string partial;
    std::string target;
    std::string folder;
    UniqueFd file;
    Sha256Digest source_digest;
};

// The first half of `copy_one`: an existing target is compared at once; otherwise the source is copied to the
// partial file while it is hashed on a second core.
std::variant<Result<CopyOutcome>, PendingCopy> start_copy(const std::string& source,
                                                          const std::string& target, std::size_t position) {
    struct stat target_status {};
    if (::stat(target.c_str(), &target_status) == 0) return compare_with_existing(source, target);

    const auto name = path_file_name(target);
    if (!name) return Failure(std::string(no_file_name_error));
    if (!is_valid_utf8(*name)) return Failure(std::string(invalid_target_name_error));
    std::string folder(target.data(), static_cast<std::size_t>(name->data() - target.data()));
    std::string partial = folder + ".kavlo-partial-" + std::to_string(position) + "-" + std::string(*name);

    // A partial file left by an earlier, interrupted call at this position is replaced.
    if (::unlink(partial.c_str()) != 0 && errno != ENOENT) return os_failure(errno);

    auto source_digest = start_concurrently([&source] { return sha256(source); });
    auto copy = copy_file_unflushed(source, partial);
    const auto source_result = source_digest.get();
    if (!copy) return Failure(copy.error());
    if (!source_result) return Failure(source_result.error());
    return PendingCopy{std::move(partial), target, folder.empty() ? std::string(".") : std::move(folder),
                       std::move(*copy), *source_result};
}

// The second half: flush the partial file, hash it back from the medium, and give it the target's name
// without replacing anything, then flush the folder.
Result<CopyOutcome> finish_copy(PendingCopy& copy) {
    // Without this a copy reported as verified could be empty or torn after a power cut or an unplugged
    // drive.
    if (::fdatasync(copy.file.get()) != 0) return os_failure(errno);
    // The flushed copy's cached pages are dropped first, so the digest is of what the medium holds.
    const auto partial_result = sha256(copy.file.get(), PageCache::drop);
    if (!partial_result) return Failure(partial_result.error());
    // Some file systems report a failed write only when the file is closed.
    if (copy.file.close() != 0) return os_failure(errno);
    if (copy.source_digest != *partial_result) {
        (void)::unlink(copy.partial.c_str());
        return Failure(std::string(digest_mismatch_error));
    }

    const auto placed = rename_without_replacing(copy.partial, copy.target);
    if (!placed) {
        (void)::unlink(copy.partial.c_str());
        return Failure(placed.error());
    }
    if (*placed == Placed::target_exists) {
        // Something appeared at the target while the copy was made: it is compared like any existing target
        // and left as it is.
        const auto target_result = sha256(copy.target);
        (void)::unlink(copy.partial.c_str());
        if (!target_result) return Failure(target_result.error());
        return copy.source_digest == *target_result ? CopyOutcome::already_present : CopyOutcome::collision;
    }
    if (auto flushed = flush_folder(copy.folder); !flushed) return Failure(flushed.error());
    return CopyOutcome::copied;
}

}  // namespace

Result<CopyOutcome> copy_one(const std::string& source, const std::string& target, std::size_t position) {
    auto started = start_copy(source, target, position);
    if (auto* pending = std::get_if<PendingCopy>(&started)) return finish_copy(*pending);
    return std::get<Result<CopyOutcome>>(std::move(started));
}

Result<CopyReport> copy_raws(const std::vector<RawMatch>& matches, const std::string& destination_directory) {
    struct stat status {};
    if (::stat(destination_directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return Failure(std::string(destination_unreadable_error));

    // Each file goes through `copy_one`'s two halves. The second half of one file (flush, read-back, rename)
    // runs while the next file is copied and hashed, so the disk and both cores stay busy; the outcomes are
    // reported in the order of the matches. Two matches with the same target stay safe because the rename
    // never replaces: the later one finds the earlier one's file and is compared with it.
    std::vector<std::optional<Result<CopyOutcome>>> outcomes(matches.size());
    std::vector<std::string> targets(matches.size());
    std::future<Result<CopyOutcome>> finishing;
    std::size_t finishing_position = 0;
    const auto collect_finished = [&] {
        if (finishing.valid()) outcomes[finishing_position] = finishing.get();
    };
    for (std::size_t position = 0; position < matches.size(); ++position) {
        const std::string& source = matches[position].raw_path;
        const auto name = path_file_name(source);
        if (!name) {
            outcomes[position] = Failure(std::string(no_file_name_error));
            continue;
        }
        std::string& target = targets[position];
        target = destination_directory;
        if (target.empty() || target.back() != '/') target.push_back('/');
        target.append(*name);
        auto started = start_copy(source, target, position);
        if (auto* pending = std::get_if<PendingCopy>(&started)) {
            collect_finished();
            finishing =
                start_concurrently([copy = std::move(*pending)]() mutable { return finish_copy(copy); });
            finishing_position = position;
        } else {
            outcomes[position] = std::get<Result<CopyOutcome>>(std::move(started));
        }
    }
    collect_finished();

    CopyReport report;
    for (std::size_t position = 0; position < matches.size(); ++position) {
        const auto& outcome = *outcomes[position];
        if (!outcome) {
            report.failed.push_back(CopyFailure{lossy_utf8(matches[position].raw_path), outcome.error()});
            continue;
        }
        const std::string shown = lossy_utf8(targets[position]);
        switch (*outcome) {
            case CopyOutcome::copied:
                report.copied.push_back(shown);
                break;
            case CopyOutcome::already_present:
                report.already_present.push_back(shown);
                break;
            case CopyOutcome::collision:
                report.collisions.push_back(shown);
                break;
        }
    }
    return report;
}

void handle_copy_raws(const Json& args, Responder respond) {
    const Args reader(args, "copy_raws");
    auto matches = reader.get<std::vector<RawMatch>>("matches");
    if (!matches) return respond(std::unexpected(std::move(matches.error())));
    auto destination = reader.get<std::string>("destinationDirectory");
    if (!destination) return respond(std::unexpected(std::move(destination.error())));
    answer_from_blocking_job(
        std::move(respond),
        [matches = std::move(*matches), destination = std::move(*destination)]() -> Result<Json> {
            auto report = copy_raws(matches, destination);
            if (!report) return std::unexpected(std::move(report.error()));
            return to_json(*report);
        });
}

}  // namespace kavlo
