// The window's security policy and the file dialog's options, as the shell reads them.

#include <gtest/gtest.h>

#include "platform/content_policy.hpp"
#include "platform/dialog.hpp"
#include "platform/embedded_assets.hpp"

namespace kavlo::platform {
namespace {

constexpr const char* images = "'self' data: asset: http://asset.localhost";

TEST(ContentSecurityPolicy, AllowsTheServiceOriginAndItsSocketsOnly) {
    struct Case {
        const char* url;
        std::string connect;
        std::string image_extra;
    };
    const Case cases[] = {
        {"", "'self'", ""},
        {"https://abc.supabase.co", "'self' https://abc.supabase.co wss://abc.supabase.co",
         " https://abc.supabase.co"},
        {"https://Studio.Example.com:8443/rest/v1?x=1",
         "'self' https://studio.example.com:8443 wss://studio.example.com:8443",
         " https://studio.example.com:8443"},
        {"http://127.0.0.1:54329", "'self' http://127.0.0.1:54329 ws://127.0.0.1:54329",
         " http://127.0.0.1:54329"},
        {"http://localhost:3000/", "'self' http://localhost:3000 ws://localhost:3000",
         " http://localhost:3000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto policy = content_security_policy(c.url);
        ASSERT_TRUE(policy) << policy.error();
        EXPECT_EQ(*policy, "default-src 'self'; connect-src " + c.connect +
                               "; style-src 'self' 'unsafe-inline'; img-src " + images + c.image_extra);
    }
}

TEST(ContentSecurityPolicy, RefusesAddressesThatAreNotAnAllowedOrigin) {
    for (const char* url :
         {"http://studio.example.com", "ftp://127.0.0.1", "studio.example.com",
          "https://a.example.com; script-src *", "https://user@a.example.com", "https://a b.com",
          "https://a.example.com:99999", "http://127.0.0.2:80", "https://"}) {
        SCOPED_TRACE(url);
        auto policy = content_security_policy(url);
        ASSERT_FALSE(policy);
        EXPECT_EQ(policy.error(), "service address \"" + std::string(url) +
                                      "\" is not an https origin or a loopback http origin");
    }
}

TEST(OpenDialogOptions, ReadsTheFolderAndTheImagePickers) {
    auto folder = parse_open_dialog_options(Json::parse(R"({"directory":true,"multiple":false})"));
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_TRUE(folder->directory);
    EXPECT_FALSE(folder->title);
    EXPECT_TRUE(folder->filters.empty());

    auto image = parse_open_dialog_options(Json::parse(
        R"({"directory":false,"title":"Görsel","filters":[{"name":"Kâğıt veya ekran görüntüsü","extensions":["jpg","heic"]}]})"));
    ASSERT_TRUE(image) << image.error();
    EXPECT_FALSE(image->directory);
    EXPECT_EQ(image->title, "Görsel");
    ASSERT_EQ(image->filters.size(), 1u);
    EXPECT_EQ(image->filters[0].name, "Kâğıt veya ekran görüntüsü");
    EXPECT_EQ(image->filters[0].extensions, (std::vector<std::string>{"jpg", "heic"}));
}

TEST(OpenDialogOptions, RefusesWhatTheDialogCannotDo) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"directory":false,"multiple":true})", "Dosya penceresinde birden çok seçim desteklenmiyor."},
        {R"([])", "Dosya penceresinin seçenekleri geçersiz."},
        {R"({"directory":"yes"})", "Dosya penceresinin seçenekleri geçersiz."},
        {R"({"title":7})", "Dosya penceresinin seçenekleri geçersiz."},
        {R"({"filters":[{"name":"x","extensions":[]}]})", "Dosya penceresinin seçenekleri geçersiz."},
        {R"({"filters":[{"name":"x","extensions":["*.jpg"]}]})", "Dosya penceresinin seçenekleri geçersiz."},
        {R"({"filters":[{"extensions":["jpg"]}]})", "Dosya penceresinin seçenekleri geçersiz."},
    };
    for (const auto& [options, error] : cases) {
        SCOPED_TRACE(options);
        auto parsed = parse_open_dialog_options(Json::parse(options));
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), error);
    }
}

TEST(OpenDialogOptions, AnswersThePathAsJsonTextOrNull) {
    EXPECT_EQ(dialog_answer_text(std::nullopt), "null");
    EXPECT_EQ(dialog_answer_text(std::string("/home/foto/RAW \"kaynak\"")), R"("/home/foto/RAW \"kaynak\"")");
}

TEST(EmbeddedAssets, RefusesAFrontEndWithoutItsEntryDocument) {
    auto table = unpack_assets({});
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error(), "front end has no /index.html");
}

}  // namespace
}  // namespace kavlo::platform
