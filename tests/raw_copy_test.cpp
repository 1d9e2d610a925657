/*
 * Exercises digests, single-file copies and the copy_raws command on a real temporary tree, with
 * copy_raws reached through the registry. Each copy_raws test builds source files and sends a list
 * of matches plus a destination. It compares the exact JSON report of copied, alreadyPresent,
 * collisions and failed paths, then inspects the destination folder to prove what was and was not
 * written. Temporary partial files carry the match's position in the list, so several tests plant
 * stale partials to show which ones get replaced.
 */
#include "raw_copy.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "invoke.hpp"
#include "raw_fixture.hpp"
#include "sha256.hpp"

namespace kavlo {
namespace {

using testing::patterned_bytes;
using testing::TempTree;
using testing::with_root;

// baseFilename is always "x" here; the reports below show target names taken from the file name in
// rawPath instead.
Json match(const std::string& raw_path) { return Json{{"baseFilename", "x"}, {"rawPath", raw_path}}; }

// On success the answer is the report as JSON text, compared as an exact string, so key order and
// list order both matter.
Answer copy(const Json& matches, const std::string& destination) {
    return testing::invoke("copy_raws", Json{{"matches", matches}, {"destinationDirectory", destination}});
}

// Masking with 07777 keeps the permission bits plus set-user-ID, set-group-ID and sticky, and
// drops the file-type bits. EXPECT is used because ASSERT needs a void function; a failed stat
// therefore yields 0 from the zeroed struct.
mode_t mode_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(Sha256, DigestsMatchKnownValuesAcrossChunkBoundaries) {
    TempTree tree;
    EXPECT_EQ(to_hex(sha256_of_bytes("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(to_hex(sha256_of_bytes("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The sizes are empty, the three-byte known vector, exactly one MiB and three MiB plus one
    // byte, so reads ending on and just past a boundary are both checked.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{3}, std::size_t{1} << 20, (std::size_t{3} << 20) + 1}) {
        const std::string bytes = size == 3 ? std::string("abc") : patterned_bytes(size, 7);
        tree.file("f", bytes);
        // The digest must be the same whether the page cache is kept or dropped.
        for (PageCache cache : {PageCache::keep, PageCache::drop}) {
            EXPECT_EQ(sha256(tree.path("f"), cache).value(), sha256_of_bytes(bytes)) << size;
        }
    }
}

TEST(Sha256, FailsWithTheSystemTextAndNeverWaitsOnAFifo) {
    TempTree tree;
    tree.folder("dir");
    tree.fifo("pipe");
    // Errors are the system message followed by the errno in parentheses; the FIFO must fail with
    // error 95 rather than leave the test blocked waiting for a writer.
    EXPECT_EQ(sha256(tree.path("none")).error(), "No such file or directory (os error 2)");
    EXPECT_EQ(sha256(tree.path("dir")).error(), "Is a directory (os error 21)");
    EXPECT_EQ(sha256(tree.path("pipe")).error(), "Operation not supported (os error 95)");
}

TEST(CopyRaws, DeliversTheScannedMatchesVerifiedWithTheirPermissionBits) {
    TempTree tree;
    const std::string big = patterned_bytes((std::size_t{5} << 20) + 17, 1);
    tree.file("card/DSC_0001.CR2", big);
    tree.file("card/sub/DSC_0002.NEF", "second");
    tree.file("card/DSC_0003.ARW", "");
    ASSERT_EQ(::chmod(tree.path("card/DSC_0001.CR2").c_str(), 0640), 0);
    // 04751 is set-user-ID plus rwxr-x--x, so the check below can show that only the permission
    // bits survive.
    ASSERT_EQ(::chmod(tree.path("card/sub/DSC_0002.NEF").c_str(), 04751), 0);
    tree.folder("out");

    // The matches come from scan_raws, so the scan's output must be accepted as copy input;
    // DSC_0002 sits in a subfolder yet lands directly in out.
    const auto scanned =
        testing::invoke("scan_raws", Json{{"selectedBaseFilenames", {"DSC_0001", "DSC_0002", "DSC_0003"}},
                                          {"sourceDirectory", tree.path("card")}});
    ASSERT_TRUE(scanned.has_value()) << scanned.error();
    // Despite the trailing slash on the destination, the report paths have a single separator.
    const auto report = copy(Json::parse(*scanned)["matches"], tree.path("out/"));
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(*report,
              with_root(R"({"copied":["$R/out/DSC_0001.CR2","$R/out/DSC_0002.NEF","$R/out/DSC_0003.ARW"],)"
                        R"("alreadyPresent":[],"collisions":[],"failed":[]})",
                        tree.root()));
    EXPECT_EQ(tree.names("out"), (std::vector<std::string>{"DSC_0001.CR2", "DSC_0002.NEF", "DSC_0003.ARW"}));
    EXPECT_EQ(tree.read("out/DSC_0001.CR2"), big);
    EXPECT_EQ(tree.read("out/DSC_0002.NEF"), "second");
    EXPECT_EQ(tree.read("out/DSC_0003.ARW"), "");
    EXPECT_EQ(mode_of(tree.path("out/DSC_0001.CR2")), 0640u);
    // Set-user-ID is not carried over: a copy made as root must not become a privileged program.
    EXPECT_EQ(mode_of(tree.path("out/DSC_0002.NEF")), 0751u);
}

TEST(CopyRaws, ExistingTargetsAreComparedAndNeverTouched) {
    TempTree tree;
    tree.file("card/SAME.CR2", "same bytes");
    tree.file("card/DIFF.CR2", "new bytes");
    tree.file("card/TWICE.CR2", "twice");
    tree.file("out/SAME.CR2", "same bytes");
    tree.file("out/DIFF.CR2", "old bytes");
    const Json matches = {match(tree.path("card/SAME.CR2")), match(tree.path("card/DIFF.CR2")),
                          match(tree.path("card/TWICE.CR2")), match(tree.path("card/TWICE.CR2"))};
    // SAME equals its target and is already present; DIFF differs, so it is a collision and its
    // old contents stay. TWICE is copied by its first match and then found identical by its
    // second, so one path appears in two lists.
    EXPECT_EQ(
        copy(matches, tree.path("out")).value(),
        with_root(R"({"copied":["$R/out/TWICE.CR2"],"alreadyPresent":["$R/out/SAME.CR2","$R/out/TWICE.CR2"],)"
                  R"("collisions":["$R/out/DIFF.CR2"],"failed":[]})",
                  tree.root()));
    EXPECT_EQ(tree.read("out/DIFF.CR2"), "old bytes");
    EXPECT_EQ(tree.names("out"), (std::vector<std::string>{"DIFF.CR2", "SAME.CR2", "TWICE.CR2"}));
}

TEST(CopyRaws, MatchesWithTheSameFileNameAreSettledInOrder) {
    // Consecutive copies overlap (one is verified and named while the next is written), so each later match
    // must still find the earlier one's file and be compared with it, never replace it.
    TempTree tree;
    tree.file("card/x/A.CR2", "first");
    tree.file("card/y/A.CR2", "second");
    const Json matches = {match(tree.path("card/x/A.CR2")), match(tree.path("card/y/A.CR2")),
                          match(tree.path("card/x/A.CR2")), match(tree.path("card/y/A.CR2"))};
    // A missing destination folder fails the whole command; the folder is not created.
    EXPECT_EQ(copy(matches, tree.path("out")).error(), "Seçilen hedef klasör okunamıyor.");
    tree.folder("out");
    // Trace: match 0 copies x's file; match 1 differs, a collision; match 2 is identical, already
    // present; match 3 differs again, so collisions names the same path twice.
    EXPECT_EQ(copy(matches, tree.path("out")).value(),
              with_root(R"({"copied":["$R/out/A.CR2"],"alreadyPresent":["$R/out/A.CR2"],)"
                        R"("collisions":["$R/out/A.CR2","$R/out/A.CR2"],"failed":[]})",
                        tree.root()));
    EXPECT_EQ(tree.read("out/A.CR2"), "first");
    EXPECT_EQ(tree.names("out"), (std::vector<std::string>{"A.CR2"}));
}

TEST(CopyOne, GivesOneOutcomeAndUsesThePositionInThePartialName) {
    TempTree tree;
    tree.file("card/A.CR2", "a");
    tree.file("out/.kavlo-partial-7-A.CR2", "stale");
    tree.file("out/.kavlo-partial-3-A.CR2", "other position");
    // Position 7 gives the partial name .kavlo-partial-7-A.CR2, so the stale file with that name
    // is gone afterwards while the one for position 3 stays.
    EXPECT_EQ(copy_one(tree.path("card/A.CR2"), tree.path("out/A.CR2"), 7).value(), CopyOutcome::copied);
    EXPECT_EQ(tree.names("out"), (std::vector<std::string>{".kavlo-partial-3-A.CR2", "A.CR2"}));
    EXPECT_EQ(copy_one(tree.path("card/A.CR2"), tree.path("out/A.CR2"), 7).value(),
              CopyOutcome::already_present);
    tree.file("card/B.CR2", "b");
    // B's contents differ from the existing A.CR2, so this is a collision and A keeps "a", as the
    // last check confirms.
    EXPECT_EQ(copy_one(tree.path("card/B.CR2"), tree.path("out/A.CR2"), 0).value(), CopyOutcome::collision);
    // A missing source is an error with the system text, not an outcome.
    EXPECT_EQ(copy_one(tree.path("card/none"), tree.path("out/N.CR2"), 0).error(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(tree.read("out/A.CR2"), "a");
}

TEST(CopyRaws, FilesAlreadyInTheDestinationAreComparedWithThemselves) {
    TempTree tree;
    tree.file("card/A.CR2", "a");
    tree.file("card/B.NEF", "b");
    const Json matches = {match(tree.path("card/A.CR2")), match(tree.path("card/B.NEF"))};
    // Copying into the folder the files come from compares each file with itself, so everything is
    // already present and nothing new appears.
    EXPECT_EQ(copy(matches, tree.path("card")).value(),
              with_root(R"({"copied":[],"alreadyPresent":["$R/card/A.CR2","$R/card/B.NEF"],"collisions":[],)"
                        R"("failed":[]})",
                        tree.root()));
    EXPECT_EQ(tree.names("card"), (std::vector<std::string>{"A.CR2", "B.NEF"}));
}

TEST(CopyRaws, AStalePartialAtTheSamePositionIsReplacedAndOthersStay) {
    TempTree tree;
    tree.file("card/A.CR2", "fresh contents");
    tree.file("out/.kavlo-partial-1-A.CR2", "torn");
    tree.file("out/.kavlo-partial-0-A.CR2", "torn");
    // The failed first match still occupies position 0, so A.CR2 at position 1 replaces
    // .kavlo-partial-1-A.CR2, while .kavlo-partial-0-A.CR2 is left alone.
    const Json matches = {match(tree.path("card/none.CR2")), match(tree.path("card/A.CR2"))};
    EXPECT_EQ(
        copy(matches, tree.path("out")).value(),
        with_root(
            R"({"copied":["$R/out/A.CR2"],"alreadyPresent":[],"collisions":[],)"
            R"j("failed":[{"path":"$R/card/none.CR2","reason":"No such file or directory (os error 2)"}]})j",
            tree.root()));
    EXPECT_EQ(tree.read("out/A.CR2"), "fresh contents");
    EXPECT_EQ(tree.names("out"), (std::vector<std::string>{".kavlo-partial-0-A.CR2", "A.CR2"}));
}

TEST(CopyRaws, EachFileThatCannotBeDeliveredFailsAloneWithItsReason) {
    TempTree tree;
    tree.file("card/GOOD.CR2", "good");
    tree.folder("card/FOLDER.CR2");
    tree.fifo("card/PIPE.NEF");
    tree.file("card/BLOCKED.CR2", "blocked");
    tree.file("card/TARGETDIR.CR2", "t");
    tree.file("card/name\xFF.CR2", "not utf-8");
    tree.file("out/.kavlo-partial-5-BLOCKED.CR2/keep", "a folder where the partial file goes");
    tree.folder("out/TARGETDIR.CR2");
    // Indices run from 0 to 8, so BLOCKED is at position 5, which is why the folder blocking its
    // partial name is numbered 5.
    Json matches = {match(""),
                    match("/"),
                    match(tree.path("card/..")),
                    match(tree.path("card/FOLDER.CR2")),
                    match(tree.path("card/PIPE.NEF")),
                    match(tree.path("card/BLOCKED.CR2")),
                    match(tree.path("card/TARGETDIR.CR2")),
                    match(tree.path("card/GOOD.CR2"))};
    // Built directly rather than parsed: a path that is not UTF-8, as a caller in the process could send it.
    matches.push_back(Json{{"baseFilename", "x"}, {"rawPath", tree.path("card/name\xFF.CR2")}});
    // Failures follow match order. The empty path, the root and a path ending in .. have no file
    // name; a folder and a FIFO fail as sources. BLOCKED's partial name is taken by a folder and
    // TARGETDIR's target is a folder. The non-UTF-8 path is reported with its bad byte replaced.
    EXPECT_EQ(copy(matches, tree.path("out")).value(),
              with_root(R"({"copied":["$R/out/GOOD.CR2"],"alreadyPresent":[],"collisions":[],"failed":[)"
                        R"({"path":"","reason":"Dosya adı okunamadı."},)"
                        R"({"path":"/","reason":"Dosya adı okunamadı."},)"
                        R"({"path":"$R/card/..","reason":"Dosya adı okunamadı."},)"
                        R"j({"path":"$R/card/FOLDER.CR2","reason":"Is a directory (os error 21)"},)j"
                        R"j({"path":"$R/card/PIPE.NEF","reason":"Operation not supported (os error 95)"},)j"
                        R"j({"path":"$R/card/BLOCKED.CR2","reason":"Is a directory (os error 21)"},)j"
                        R"j({"path":"$R/card/TARGETDIR.CR2","reason":"Is a directory (os error 21)"},)j"
                        R"({"path":"$R/card/name)"
                        "\xEF\xBF\xBD"
                        R"(.CR2","reason":"Geçersiz hedef dosya adı."}]})",
                        tree.root()));
    // Neither the folder in the partial's place nor the folder at the target is removed or
    // altered.
    EXPECT_EQ(tree.names("out"),
              (std::vector<std::string>{".kavlo-partial-5-BLOCKED.CR2", "GOOD.CR2", "TARGETDIR.CR2"}));
    EXPECT_EQ(tree.read("out/.kavlo-partial-5-BLOCKED.CR2/keep"), "a folder where the partial file goes");
}

TEST(CopyRaws, NeverReplacesAnEntryThatStandsAtTheTargetWhenTheCopyIsRenamed) {
    // A dangling link is invisible to the existence check (it follows links) but is an entry the rename would
    // replace: the copy is made, the rename refuses, and the link is compared like any existing target.
    TempTree tree;
    tree.file("card/A.CR2", "a");
    tree.link("out/A.CR2", tree.path("nowhere"));
    EXPECT_EQ(
        copy(Json{match(tree.path("card/A.CR2"))}, tree.path("out")).value(),
        with_root(
            R"({"copied":[],"alreadyPresent":[],"collisions":[],)"
            R"j("failed":[{"path":"$R/card/A.CR2","reason":"No such file or directory (os error 2)"}]})j",
            tree.root()));
    EXPECT_EQ(tree.names("out"), (std::vector<std::string>{"A.CR2"}));
    EXPECT_EQ(std::filesystem::read_symlink(tree.path("out/A.CR2")).string(), tree.path("nowhere"));
}

TEST(CopyRaws, AFullDiskFailsOnlyTheFileThatDoesNotFit) {
    TempTree tree;
    tree.folder("small");
    // Mounting needs privileges, so the test is skipped where the mount is refused.
    if (::mount("kavlo-test", tree.path("small").c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a 1 MiB tmpfs here (" << std::strerror(errno) << ")";
    }
    // It is declared after the tree, so it is destroyed first and the mount is detached before the
    // tree is removed.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{tree.path("small")};
    tree.file("card/BIG.CR2", patterned_bytes(std::size_t{2} << 20, 3));
    tree.file("card/SMALL.CR2", "fits");
    // SMALL at position 0 fits in the 1 MiB file system, but BIG at 2 MiB cannot, so its partial
    // is numbered 1.
    const Json matches = {match(tree.path("card/SMALL.CR2")), match(tree.path("card/BIG.CR2"))};
    EXPECT_EQ(
        copy(matches, tree.path("small")).value(),
        with_root(
            R"j({"copied":["$R/small/SMALL.CR2"],"alreadyPresent":[],"collisions":[],)j"
            R"j("failed":[{"path":"$R/card/BIG.CR2","reason":"No space left on device (os error 28)"}]})j",
            tree.root()));
    EXPECT_EQ(tree.read("small/SMALL.CR2"), "fits");
    // Whatever was written of the big file stays under its partial name, never under the final one.
    EXPECT_FALSE(tree.exists("small/BIG.CR2"));
    EXPECT_TRUE(tree.exists("small/.kavlo-partial-1-BIG.CR2"));
}

TEST(CopyRaws, ADestinationThatIsNotAnAccessibleFolderFailsAndWritesNothing) {
    TempTree tree;
    tree.file("card/A.CR2", "a");
    tree.file("file");
    tree.link("dangling", tree.path("nowhere"));
    // A missing path, a regular file, that file with a trailing slash, a dangling link and the
    // empty string must each get the same destination error.
    for (const std::string& destination : {tree.path("nowhere"), tree.path("file"), tree.path("file/"),
                                           tree.path("dangling"), std::string()}) {
        EXPECT_EQ(copy(Json{match(tree.path("card/A.CR2"))}, destination).error(),
                  "Seçilen hedef klasör okunamıyor.")
            << destination;
    }
    // Only the three entries made above exist, so no attempt created a folder or a partial file.
    EXPECT_EQ(tree.names(), (std::vector<std::string>{"card", "dangling", "file"}));
}

TEST(CopyRaws, AnEmptyListGivesFourEmptyLists) {
    TempTree tree;
    EXPECT_EQ(copy(Json::array(), tree.root()).value(),
              R"({"copied":[],"alreadyPresent":[],"collisions":[],"failed":[]})");
}

TEST(CopyRaws, MalformedMatchesAreRefusedBeforeAnythingIsCopied) {
    TempTree tree;
    tree.file("card/A.CR2", "a");
    tree.folder("out");
    const std::string good = match(tree.path("card/A.CR2")).dump();
    struct Case {
        std::string args;
        const char* error;
    };
    // The first two cases each lack one key of a match, and the third has a number as rawPath; all
    // three count as a wrong type for matches even though the first match is valid. Absent
    // top-level keys count as missing.
    const Case cases[] = {
        {R"({"matches":[)" + good + R"(,{"baseFilename":"B"}],"destinationDirectory":")" + tree.path("out") +
             "\"}",
         R"("copy_raws" komutunun "matches" bağımsız değişkeni beklenen türde değil.)"},
        {R"({"matches":[)" + good + R"(,{"rawPath":"/x/B.CR2"}],"destinationDirectory":")" +
             tree.path("out") + "\"}",
         R"("copy_raws" komutunun "matches" bağımsız değişkeni beklenen türde değil.)"},
        {R"({"matches":[{"baseFilename":"B","rawPath":7}],"destinationDirectory":"/"})",
         R"("copy_raws" komutunun "matches" bağımsız değişkeni beklenen türde değil.)"},
        {R"({"matches":[)" + good + "]}",
         R"("copy_raws" komutunun "destinationDirectory" bağımsız değişkeni eksik.)"},
        {R"({"destinationDirectory":"/"})", R"("copy_raws" komutunun "matches" bağımsız değişkeni eksik.)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::invoke("copy_raws", Json::parse(c.args)).error(), c.error) << c.args;
    }
    // The refusal comes before any copying, so the valid first match left nothing in out.
    EXPECT_TRUE(tree.names("out").empty());
}

TEST(CopyRaws, ExtraKeysOfAMatchAreIgnored) {
    TempTree tree;
    tree.file("card/A.CR2", "a");
    tree.folder("out");
    // The keys are in a different order and an unknown key holds an array; neither affects the
    // copy.
    const Json matches =
        Json::parse(R"([{"rawPath":")" + tree.path("card/A.CR2") + R"(","extra":[1],"baseFilename":"A"}])");
    EXPECT_EQ(copy(matches, tree.path("out")).value(),
              with_root(R"({"copied":["$R/out/A.CR2"],"alreadyPresent":[],"collisions":[],"failed":[]})",
                        tree.root()));
}

}  // namespace
}  // namespace kavlo
