/*
 * Tests the scan_raws command end to end. The scan helper sends picks and a source folder through
 * testing::invoke. Each test compares the answer text with an expected report written with $R and
 * passed through with_root together with the shown source path. make_card builds one card layout
 * whose report, card_report, is checked directly and again under several spellings of the source
 * path. scan_without_privileges calls scan_raws directly; when the suite runs as root it does so
 * in a forked child that switches to uid and gid 65534, so that folder permission bits take
 * effect.
 */
#include "raw_scan.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "invoke.hpp"
#include "raw_fixture.hpp"

namespace kavlo {
namespace {

using testing::TempTree;
using testing::with_root;

// Wraps the command's two JSON arguments so that each test states only the picks and the source
// text; the answer is either the report text or an error string.
Answer scan(const Json& picks, const std::string& source) {
    return testing::invoke("scan_raws", Json{{"selectedBaseFilenames", picks}, {"sourceDirectory", source}});
}

// A card as photographers bring it: RAW files beside JPEG previews and sidecars, hidden and resource-fork
// files, a link, a FIFO, a folder with a RAW-like name, Unicode names and a name that is not UTF-8.
void make_card(const TempTree& tree, const TempTree& elsewhere) {
    tree.file("card/DSC_0001.CR2");
    tree.file("card/DSC_0001.JPG");
    tree.file("card/DSC_0001.xmp");
    tree.file("card/DSC_0003.ARW");
    tree.file("card/a/DSC_0004.CR3");
    tree.file("card/b/DSC_0004.DNG");
    tree.file("card/.DS_Store");
    tree.file("card/README");
    // A resource-fork name ending in .CR2 does not match DSC_0005, which the report lists as
    // missing.
    tree.file("card/._DSC_0005.CR2");
    elsewhere.file("DSC_0002.CR2");
    // A RAW file reached only through a link is not matched, so DSC_0002 is listed as missing.
    tree.link("card/DSC_0002.CR2", elsewhere.path("DSC_0002.CR2"));
    // The walk does not descend into a link to a folder, so the DSC_0002.CR2 in elsewhere is not
    // found this way either.
    tree.link("card/linked", elsewhere.root());
    // A FIFO with a RAW extension is not taken as a RAW file, which leaves DSC_0006 missing.
    tree.fifo("card/DSC_0006.NEF");
    // A folder named like a RAW file does not match DSC_0007.
    tree.file("card/DSC_0007.CR2/inside.jpg");
    tree.file("card/\xC4\xB0stanbul.NEF");
    // The byte that is not valid UTF-8 in the folder name appears as U+FFFD in the reported path,
    // and the RAW file inside it still matches DSC_0008.
    tree.file("card/d\xFFir/DSC_0008.ORF");
    tree.file("card/bad\xFF.CR2");  // a RAW file without a key: dropped, not counted
    tree.file("card/bad.C\xFFR");   // not a RAW extension: counted
}

// The picks cover several cases: an extension that is stripped (DSC_0001.jpg), a case-only
// duplicate that is dropped (dsc_0001), and padding that is kept in the reported name but ignored
// for matching (' DSC_0003 '). They also include a near miss (DSC-0001), blank and slash-only
// picks that appear nowhere in the report, and a non-ASCII pick whose case differs from the file
// name.
constexpr const char* card_picks = R"([
    "DSC_0001.jpg", "dsc_0001", " DSC_0003 ", "DSC-0001", "DSC_0002", "DSC_0004", "DSC_0005", "DSC_0006",
    "DSC_0007", "   ", "", "/", "\u0130STANBUL.jpg", "DSC_0008"])";

// Matches and missing are sorted by base name in byte order, so ' DSC_0003 ' comes first because a
// space sorts before letters, and DSC-0001 comes before DSC_0002. Ambiguous candidates are listed
// by path. ignoredCount is 6 for this card whether or not anything is picked.
constexpr const char* card_report =
    R"({"matches":[{"baseFilename":" DSC_0003 ","rawPath":"$R/DSC_0003.ARW"},)"
    R"({"baseFilename":"DSC_0001","rawPath":"$R/DSC_0001.CR2"},)"
    R"({"baseFilename":"DSC_0008","rawPath":"$R/d\uFFFDir/DSC_0008.ORF"},)"
    R"({"baseFilename":"\u0130STANBUL","rawPath":"$R/\u0130stanbul.NEF"}],)"
    R"("missing":["DSC-0001","DSC_0002","DSC_0005","DSC_0006","DSC_0007"],)"
    R"("ambiguous":[{"baseFilename":"DSC_0004","candidates":["$R/a/DSC_0004.CR3","$R/b/DSC_0004.DNG"]}],)"
    R"("ignoredCount":6})";

std::string unescaped(const char* json_text) { return Json::parse(json_text).dump(-1, ' ', false); }

TEST(ScanRaws, ReportsMatchesMissingAndAmbiguousPicksOfARealCard) {
    TempTree tree;
    TempTree elsewhere;
    make_card(tree, elsewhere);
    const auto report = scan(Json::parse(card_picks), tree.path("card"));
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(*report, with_root(unescaped(card_report), tree.path("card")));
}

// Each source spelling appears in front of the paths exactly as given, except that one trailing
// slash is removed. A linked source is followed for its contents, but the link's own path is
// reported, and ./ is kept rather than resolved.
TEST(ScanRaws, PathsKeepTheSourceTextWithOneSeparatorAndFollowALinkedSource) {
    TempTree tree;
    TempTree elsewhere;
    make_card(tree, elsewhere);
    tree.link("card-link", tree.path("card"));
    struct Case {
        std::string source;
        std::string shown;  // the source text as it appears in front of each path
    };
    const Case cases[] = {
        {tree.path("card/"), tree.path("card")},
        {tree.path("card-link"), tree.path("card-link")},
        {tree.path("card-link/"), tree.path("card-link")},
        {tree.path("./card"), tree.path("./card")},
    };
    for (const auto& c : cases) {
        const auto report = scan(Json::parse(card_picks), c.source);
        ASSERT_TRUE(report.has_value()) << c.source << ": " << report.error();
        EXPECT_EQ(*report, with_root(unescaped(card_report), c.shown)) << c.source;
    }
}

// With no picks every list is empty, yet ignoredCount is still 6, so the walk runs even when
// nothing was chosen.
TEST(ScanRaws, NoPicksStillWalksTheTreeAndCountsOrdinaryFiles) {
    TempTree tree;
    TempTree elsewhere;
    make_card(tree, elsewhere);
    EXPECT_EQ(scan(Json::array(), tree.path("card")).value(),
              R"({"matches":[],"missing":[],"ambiguous":[],"ignoredCount":6})");
}

TEST(ScanRaws, AnEmptyFolderLeavesEveryPickMissing) {
    TempTree tree;
    tree.folder("empty");
    // 'a' is dropped as a case-only duplicate of 'A', ' ' is blank and dropped, and b.jpg loses
    // its extension. The remaining A and b are sorted byte-wise, which puts uppercase first.
    EXPECT_EQ(scan(Json{"b.jpg", "A", "a", " "}, tree.path("empty")).value(),
              R"({"matches":[],"missing":["A","b"],"ambiguous":[],"ignoredCount":0})");
}

TEST(ScanRaws, WalksDeepTreesWithoutLimit) {
    TempTree tree;
    std::string deep = "top";
    // Builds top followed by 200 nested d folders, so the RAW file lies more than 200 levels below
    // the source.
    for (int level = 0; level < 200; ++level) deep += "/d";
    tree.file(deep + "/DSC_9000.NEF");
    tree.file(deep + "/DSC_9000.jpg");
    // The expected path starts at the tree root because deep already begins with top; the
    // ignoredCount of 1 matches the lone jpg beside the NEF.
    EXPECT_EQ(scan(Json{"DSC_9000"}, tree.path("top")).value(),
              with_root(R"({"matches":[{"baseFilename":"DSC_9000","rawPath":"$R/)" + deep +
                            R"(/DSC_9000.NEF"}],"missing":[],"ambiguous":[],"ignoredCount":1})",
                        tree.root()));
}

// Runs `scan` without root's right to read any folder: in a child process that has become "nobody", since the
// suite runs as root here. Returns the report's JSON or the error text.
std::string scan_without_privileges(const std::vector<std::string>& picks, const std::string& source) {
    // run turns either a report or an error into one string, so the caller compares a single text
    // in both cases.
    const auto run = [&] {
        const auto report = scan_raws(picks, source);
        return report ? to_answer_text(to_json(*report)) : report.error();
    };
    // Without root the permission bits already apply, so no child process is needed.
    if (::geteuid() != 0) return run();
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        // The group ids are dropped first, because once the user id is given up the process can no
        // longer change them. Failure exits with status 2, which the parent turns into 'child
        // failed'.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
        const std::string text = run();
        // A short write exits with status 3. _exit keeps the child from running exit handlers
        // inherited from the test process.
        const bool written =
            ::write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its own write end, so read returns 0 once the child's end closes and
    // the loop stops.
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Any abnormal child end, including a failed privilege drop, becomes 'child failed', which
    // matches no expected report.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return text;
}

TEST(ScanRaws, UnreadableFoldersAreSkippedAndAnUnlistableSourceLeavesEveryPickMissing) {
    TempTree tree;
    tree.file("card/DSC_0001.CR2");
    tree.file("card/DSC_0001.jpg");
    tree.file("card/locked/DSC_0002.CR2");
    tree.file("card/locked/DSC_0002.jpg");
    tree.file("card/open/DSC_0003.NEF");
    tree.folder("card/locked/inner");
    tree.file("sealed/DSC_0001.CR2");
    // Opens the tree root to others so that the child running as nobody can reach card and sealed.
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    // card/locked gets no rights at all, so the walk skips it without an error.
    ASSERT_EQ(::chmod(tree.path("card/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(tree.path("sealed").c_str(), 0111), 0);  // can be entered, cannot be listed
    const std::vector<std::string> picks = {"DSC_0001", "DSC_0002", "DSC_0003"};
    // DSC_0002 lives only under locked, so it is missing and its jpg is not counted; the single
    // ignored file is card/DSC_0001.jpg.
    EXPECT_EQ(scan_without_privileges(picks, tree.path("card")),
              with_root(R"({"matches":[{"baseFilename":"DSC_0001","rawPath":"$R/card/DSC_0001.CR2"},)"
                        R"({"baseFilename":"DSC_0003","rawPath":"$R/card/open/DSC_0003.NEF"}],)"
                        R"("missing":["DSC_0002"],"ambiguous":[],"ignoredCount":1})",
                        tree.root()));
    // A source that can be entered but not listed is not an error: every pick is missing and
    // nothing is counted.
    EXPECT_EQ(
        scan_without_privileges(picks, tree.path("sealed")),
        R"({"matches":[],"missing":["DSC_0001","DSC_0002","DSC_0003"],"ambiguous":[],"ignoredCount":0})");
    // A folder that cannot even be entered is not accessible at all.
    EXPECT_EQ(scan_without_privileges(picks, tree.path("card/locked/inner")),
              "Seçilen RAW kaynak klasörü okunamıyor.");
    // Puts back rights on the two folders whose modes were changed above.
    ASSERT_EQ(::chmod(tree.path("card/locked").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree.path("sealed").c_str(), 0755), 0);
}

TEST(ScanRaws, ASourceThatIsNotAnAccessibleFolderFails) {
    TempTree tree;
    tree.file("file.CR2");
    tree.fifo("pipe");
    tree.link("dangling", tree.path("nowhere"));
    tree.link("to-file", tree.path("file.CR2"));
    for (const std::string& source :
         {tree.path("nowhere"), tree.path("file.CR2"), tree.path("file.CR2/"), tree.path("pipe"),
          tree.path("dangling"), tree.path("to-file"), std::string()}) {
        // A missing path, a regular file with or without a trailing slash, a FIFO, a dangling
        // link, a link to a file and the empty string all give the same unreadable-source error.
        EXPECT_EQ(scan(Json{"file"}, source).error(), "Seçilen RAW kaynak klasörü okunamıyor.") << source;
    }
}

TEST(ScanRaws, MissingOrIllTypedArgumentsAreRefusedBeforeScanning) {
    struct Case {
        const char* args;
        const char* error;
    };
    // Both keys are required. The picks must be an array made only of strings, and the source must
    // be a string, with null refused as a wrong type. Each error names both the command and the
    // key.
    const Case cases[] = {
        {R"({"selectedBaseFilenames":["a"]})",
         R"("scan_raws" komutunun "sourceDirectory" bağımsız değişkeni eksik.)"},
        {R"({"sourceDirectory":"/"})",
         R"("scan_raws" komutunun "selectedBaseFilenames" bağımsız değişkeni eksik.)"},
        {R"({"selectedBaseFilenames":"a","sourceDirectory":"/"})",
         R"("scan_raws" komutunun "selectedBaseFilenames" bağımsız değişkeni beklenen türde değil.)"},
        {R"({"selectedBaseFilenames":["a",1],"sourceDirectory":"/"})",
         R"("scan_raws" komutunun "selectedBaseFilenames" bağımsız değişkeni beklenen türde değil.)"},
        {R"({"selectedBaseFilenames":[],"sourceDirectory":null})",
         R"("scan_raws" komutunun "sourceDirectory" bağımsız değişkeni beklenen türde değil.)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::invoke("scan_raws", Json::parse(c.args)).error(), c.error) << c.args;
    }
}

}  // namespace
}  // namespace kavlo
