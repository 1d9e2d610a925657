/*
 * Builds throwaway trees of files, folders, links and FIFOs for the RAW tests and reads them back.
 * TempTree makes a unique root when constructed, resolves every relative path against it, and
 * deletes it on destruction, so one instance per test keeps tests apart. The free helpers fill
 * that root into expected JSON and produce large, deterministic file contents.
 */
#pragma once
// A temporary folder tree on the real disk for the RAW suites, removed when the test ends.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "command.hpp"

namespace kavlo::testing {

class TempTree {
  public:
    TempTree() {
        // mkdtemp rewrites the trailing XXXXXX in place with a unique suffix and creates the
        // folder, so the string's own writable buffer is passed.
        std::string pattern = (std::filesystem::temp_directory_path() / "kavlo-raw-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    // Copying is deleted, so exactly one object removes the folder.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    ~TempTree() {
        // Errors are ignored because a destructor must not throw.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    [[nodiscard]] const std::string& root() const { return root_; }
    [[nodiscard]] std::string path(std::string_view relative) const {
        // The parts are joined without normalization, so a ".." or a trailing slash passes through
        // as written.
        return root_ + "/" + std::string(relative);
    }

    void folder(std::string_view relative) const { std::filesystem::create_directories(path(relative)); }

    void file(std::string_view relative, std::string_view content = "raw") const {
        const std::filesystem::path full = path(relative);
        // Missing parent folders are created first; a failed write throws so that no test runs on
        // a wrong file.
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) throw std::runtime_error("cannot write " + full.string());
    }

    void link(std::string_view relative, const std::string& target) const {
        std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
        std::filesystem::create_symlink(target, path(relative));
    }

    void fifo(std::string_view relative) const {
        if (::mkfifo(path(relative).c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    }

    [[nodiscard]] std::string read(std::string_view relative) const {
        std::ifstream in(path(relative), std::ios::binary);
        // A missing file yields an empty string, not an error.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    [[nodiscard]] bool exists(std::string_view relative) const {
        struct stat status {};
        // lstat does not follow links, so a dangling link counts as existing.
        return ::lstat(path(relative).c_str(), &status) == 0;
    }

    /// The names in a folder of the tree, sorted.
    [[nodiscard]] std::vector<std::string> names(std::string_view relative = "") const {
        std::vector<std::string> found;
        // Only direct entries are listed, by file name alone.
        for (const auto& entry :
             std::filesystem::directory_iterator(relative.empty() ? root_ : path(relative)))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

  private:
    std::string root_;
};

/// `text` with every "$R" replaced by `root`: expected JSON written once, with the test's temporary folder in
/// it.
inline std::string with_root(std::string_view text, std::string_view root) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // substr clamps at the end, so a lone trailing "$" is copied as it is. For example, "$R/a"
        // with root "/t" gives "/t/a".
        if (text.substr(i, 2) == "$R") {
            out.append(root);
            // This skips the R, and the loop's own increment has already accounted for the $.
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

/// A file's contents of `size` bytes that differ from position to position, so a misplaced chunk is noticed.
inline std::string patterned_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        // Unsigned arithmetic wraps modulo 2^32 and each byte takes the state's top eight bits, so
        // the same size and seed always give the same bytes.
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

}  // namespace kavlo::testing
