#include "raw_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kavlo {
namespace {

struct NameCase {
    const char* input;
    std::optional<std::string> key;
    bool raw;
};

TEST(RawNames, KeyAndRawnessFollowThePathRules) {
    const NameCase cases[] = {
        {"/Volumes/Card/DCIM/DSC_0001.ARW", "dsc_0001", true},
        {"IMG_7.cr3", "img_7", true},
        {"IMG_7.Cr2", "img_7", true},
        {"IMG_7.final.CR2", "img_7.final", true},
        {"IMG_7", "img_7", false},
        {"folder/IMG_7.jpg", "img_7", false},
        {" IMG 7.JPG ", "img 7", false},  // the space after the dot belongs to the extension
        {".DS_Store", ".ds_store", false},
        {"._DSC_0001.CR2", "._dsc_0001", true},
        {"DSC_0001.", "dsc_0001", false},
        {".CR2", ".cr2", false},
        {"", std::nullopt, false},
        {"   ", std::nullopt, false},
        {" .CR2", std::nullopt, true},
        {"a/..", std::nullopt, false},
        {"..", std::nullopt, false},
        {"/", std::nullopt, false},
        {".", std::nullopt, false},
        {"DSC_0001.NRW", "dsc_0001", false},
        {"card/DSC_0002.NEF/", "dsc_0002", true},  // trailing separators are ignored
        {"card/DSC_0002.NEF/.", "dsc_0002", true},
        {"card//DSC_0002.nef", "dsc_0002", true},
        {"DSC-0001.ARW", "dsc-0001", true},  // no punctuation is folded
        {"...", "..", false},
        {"x.cr22", "x", false},
        {"x.c", "x", false},
        {"\tDSC_9\r\n.x3f", "dsc_9", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalized_stem(c.input), c.key) << '"' << c.input << '"';
        EXPECT_EQ(is_supported_raw(c.input), c.raw) << '"' << c.input << '"';
    }
}

TEST(RawNames, UnicodeKeysUseTheFullDefaultLowerCaseMapping) {
    const NameCase cases[] = {
        // Dotted capital I becomes i with a combining dot above, never a Turkish dotless or plain i.
        {"\xC4\xB0STANBUL.NEF", "i\xCC\x87stanbul", true},
        // Capital sigma at the end of a word is final sigma, inside it ordinary sigma.
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.CR2", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", true},
        {"\xCE\xA3\xCE\x91.CR2", "\xCF\x83\xCE\xB1", true},
        // Trimming comes before lower-casing, so the sigma before trailing white space is still final.
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\xE2\x80\x83.CR2", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", true},
        // Capital sharp s lower-cases to sharp s.
        {"STRA\xE1\xBA\x9E"
         "E.dng",
         "stra\xC3\x9F"
         "e",
         true},
        // White space beyond ASCII: no-break space, ideographic space, em space, next line.
        {"\xC2\xA0"
         "DSC_1\xE3\x80\x80.arw",
         "dsc_1", true},
        {"\xE2\x80\x83\xC2\x85"
         "Dsc_2.ORF",
         "dsc_2", true},
        // The only character is white space.
        {"\xE3\x80\x80.CR2", std::nullopt, true},
        // A no-break space after the dot makes the extension four characters long.
        {"DSC_3.ARW\xC2\xA0", "dsc_3", false},
        // KELVIN SIGN lower-cases to ASCII k; the extension rule still needs one of the 19.
        {"\xE2\x84\xAA.CR2", "k", true},
        {"\xC3\x89T\xC3\x89.Raf", "\xC3\xA9t\xC3\xA9", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalized_stem(c.input), c.key) << '"' << c.input << '"';
        EXPECT_EQ(is_supported_raw(c.input), c.raw) << '"' << c.input << '"';
    }
}

TEST(RawNames, InvalidUtf8GivesNoKeyOrNotRaw) {
    const NameCase cases[] = {
        {"DSC\xFF.CR2", std::nullopt, true},  // the stem is not UTF-8; the extension is fine
        {"DSC_1.C\xFF"
         "2",
         "dsc_1", false},                          // the extension is not UTF-8
        {"\xC0\xAF.NEF", std::nullopt, true},      // overlong form
        {"\xED\xA0\x80.NEF", std::nullopt, true},  // encoded surrogate
        {"\xE2\x82.NEF", std::nullopt, true},      // truncated sequence
        {"card\xFF/DSC_4.NEF", "dsc_4", true},     // only the file name counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalized_stem(c.input), c.key) << '"' << c.input << '"';
        EXPECT_EQ(is_supported_raw(c.input), c.raw) << '"' << c.input << '"';
    }
}

TEST(RawNames, ExactlyNineteenExtensionsAreRaw) {
    for (const char* extension :
         {"3fr", "arw", "cr2", "cr3", "crw", "dng", "iiq", "mos", "mrw", "nef", "orf",
          "pef", "raf", "raw", "rw2", "rwl", "sr2", "srf", "x3f", "3FR", "X3F", "Rw2"}) {
        EXPECT_TRUE(is_supported_raw(std::string("a.") + extension)) << extension;
    }
    for (const char* extension : {"nrw", "erf", "kdc", "dcr", "srw", "tif", "jpg", "xmp", "heic", "cr",
                                  "dng2", "cr 2", "cr2 ", " cr2", "3fR\x01"}) {
        EXPECT_FALSE(is_supported_raw(std::string("a.") + extension)) << extension;
    }
}

TEST(RawNames, LossyUtf8ReplacesEachIllFormedSubpartOnce) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"plain/ascii", "plain/ascii"},
        {"\xC4\xB0stanbul", "\xC4\xB0stanbul"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82"
         "x",
         "\xEF\xBF\xBD"
         "x"},                                                     // truncated: one replacement
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                          // truncated at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: two
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.input), c.expected) << '"' << c.input << '"';
        EXPECT_EQ(is_valid_utf8(c.input), std::string_view(c.input) == c.expected) << '"' << c.input << '"';
    }
}

}  // namespace
}  // namespace kavlo
