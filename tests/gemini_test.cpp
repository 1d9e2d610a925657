// Photo-ID reading against an in-process stand-in for the studio service's reading function on 127.0.0.1, which
// records each request exactly and can be bent per test (status, body, a delay, a body cut short).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "http_client.hpp"
#include "invoke.hpp"
#include "photo_id_reading.hpp"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gemini::extract_photo_ids_with_gemini;

constexpr const char* unreadable_image = "Seçilen kâğıt fotoğrafı okunamıyor.";
constexpr const char* unsupported_image = "Görsel okuma için JPG, PNG, WEBP, HEIC veya HEIF seçin.";
constexpr const char* image_too_large = "Fotoğraf 15 MB sınırını aşıyor. Daha küçük bir görüntü seçin.";
constexpr const char* invalid_address = "Kavlo servis adresi geçersiz.";
constexpr const char* insecure_address = "Kavlo görsel okuma hizmeti güvenli bir bağlantı gerektirir.";
constexpr const char* missing_session = "Kavlo oturumu bulunamadı. Yeniden giriş yapın.";
constexpr const char* unreachable =
    "Kavlo görsel okuma hizmetine ulaşılamadı. İnternet bağlantınızı kontrol edin.";
constexpr const char* invalid_answer = "Kavlo görsel okuma hizmetinden geçersiz yanıt alındı.";
constexpr const char* session_expired = "Kavlo oturumunuzun süresi dolmuş. Çıkış yapıp yeniden giriş yapın.";
constexpr const char* processing_limit = "Görsel işleme sınırını aşıyor. Daha küçük bir görüntü seçin.";
constexpr const char* daily_limit =
    "Bugünkü görsel okuma limitine ulaşıldı. Yarın yeniden deneyin veya planınızı yükseltin.";
constexpr const char* not_ready =
    "Kavlo görsel okuma hizmeti şu anda hazır değil. Lütfen daha sonra yeniden deneyin.";
constexpr const char* not_completed = "Kavlo görsel okuma hizmeti isteği tamamlayamadı. Lütfen yeniden deneyin.";

constexpr const char* endpoint = "/functions/v1/extract-photo-ids";

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, without the server's own additions
    std::string body;

    [[nodiscard]] std::string header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (key.size() == name.size() &&
                std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                return value;
        }
        return "<absent>";
    }
    [[nodiscard]] std::vector<std::string> header_names() const {
        std::vector<std::string> names;
        for (const auto& entry : headers) {
            std::string name = entry.first;
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The reading function's stand-in. Every request is recorded; the answer is whatever the test set last.
class FakeReadingService {
public:
    FakeReadingService() {
        auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            serve(request, response);
        };
        server_.Get(".*", handle);
        server_.Post(".*", handle);
        server_.Put(".*", handle);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() is ignored until the accept loop runs, so the destructor must not come before it.
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~FakeReadingService() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        woken_.notify_all();
        server_.stop();
        thread_.join();
    }

    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] int port() const { return port_; }

    void answer(int status, std::string body, std::string content_type = "application/json") {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
        content_type_ = std::move(content_type);
    }
    // Sends the status line and headers announcing the whole body, then only its first `sent` bytes, then
    // drops the connection.
    void cut_body_after(std::size_t sent) {
        std::lock_guard lock(mutex_);
        cut_after_ = sent;
    }
    void delay_answers(std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        delay_ = delay;
    }
    [[nodiscard]] std::vector<ReceivedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void serve(const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        ReceivedRequest record{request.method, request.path, {}, request.body};
        for (const auto& [name, value] : request.headers) {
            // httplib adds the peer's and its own address to the headers it hands over.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            record.headers.emplace_back(name, value);
        }
        received_.push_back(std::move(record));
        woken_.wait_for(lock, delay_, [this] { return stopping_; });
        response.status = status_;
        if (cut_after_) {
            auto body = std::make_shared<std::string>(body_);
            const std::size_t sent = *cut_after_;
            response.set_content_provider(body->size(), content_type_,
                                          [body, sent](std::size_t, std::size_t, httplib::DataSink& sink) {
                                              sink.write(body->data(), sent);
                                              return false;
                                          });
            return;
        }
        response.set_content(body_, content_type_.c_str());
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable woken_;
    bool stopping_ = false;
    int status_ = 200;
    std::string body_ = R"({"ids":[],"model":"stand-in"})";
    std::string content_type_ = "application/json";
    std::optional<std::size_t> cut_after_;
    std::chrono::milliseconds delay_ = 0ms;
    std::vector<ReceivedRequest> received_;
};

// A loopback port that nothing listens on: bound by the kernel's choice, then released.
int closed_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string decode_base64(const std::string& text) {
    std::string bytes(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return "<not base64>";
    // EVP_DecodeBlock counts padding as zero bytes.
    std::size_t padding = 0;
    if (text.ends_with("==")) padding = 2;
    else if (text.ends_with("=")) padding = 1;
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

class PhotoIdReading : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kavlo-gemini-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path write_file(const std::string& name, const std::string& contents) {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    Result<gemini::GeminiIdExtraction> read(const fs::path& image, const std::string& address,
                                            const std::string& key = "publishable-key",
                                            const std::string& token = "access-token",
                                            std::chrono::milliseconds limit = gemini::reading_time_limit) {
        return extract_photo_ids_with_gemini(image.string(), address, key, token, limit);
    }

    static std::string answer_text(const Result<gemini::GeminiIdExtraction>& result) {
        return result ? to_answer_text(gemini::to_json(*result)) : "error: " + result.error();
    }

    FakeReadingService service_;
    fs::path folder_;
};

TEST_F(PhotoIdReading, SendsTheExactRequestThroughTheBridgeAndAnswersTheServiceRecordUnchanged) {
    const fs::path image = write_file("scan.JPG", "foob");
    service_.answer(200, R"({"model":"gemini-test","ids":[" 0123 ","IMG_0456","IMG_0456"],"usage":{"n":1}})");

    const Answer answer = testing::invoke("extract_photo_ids_with_gemini",
                                          {{"imagePath", image.string()},
                                           {"supabaseUrl", "  " + service_.url() + "//  "},
                                           {"publishableKey", "\t pk-local-123 \n"},
                                           {"accessToken", "  eyJ.token.sig  "},
                                           {"unknownKey", 1}});

    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, R"({"ids":[" 0123 ","IMG_0456","IMG_0456"],"model":"gemini-test"})");
    const auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, endpoint);
    EXPECT_EQ(sent.header("apikey"), "pk-local-123");
    EXPECT_EQ(sent.header("Authorization"), "Bearer eyJ.token.sig");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.body, R"({"imageBase64":"Zm9vYg==","mimeType":"image/jpeg"})");
    // No header of our own beyond these three; the rest are the transport's (no Expect, no form type).
    EXPECT_EQ(sent.header_names(), (std::vector<std::string>{"accept", "apikey", "authorization", "content-length",
                                                             "content-type", "host"}));
}

TEST_F(PhotoIdReading, ArgumentsAreCheckedBeforeAnythingRuns) {
    const fs::path image = write_file("scan.png", "x");
    const Answer missing = testing::invoke(
        "extract_photo_ids_with_gemini",
        {{"imagePath", image.string()}, {"supabaseUrl", service_.url()}, {"publishableKey", "pk"}});
    EXPECT_EQ(missing.error(), "\"extract_photo_ids_with_gemini\" komutunun \"accessToken\" bağımsız değişkeni eksik.");
    const Answer ill_typed = testing::invoke("extract_photo_ids_with_gemini", {{"imagePath", 7},
                                                                               {"supabaseUrl", service_.url()},
                                                                               {"publishableKey", "pk"},
                                                                               {"accessToken", "token"}});
    EXPECT_EQ(ill_typed.error(),
              "\"extract_photo_ids_with_gemini\" komutunun \"imagePath\" bağımsız değişkeni beklenen türde değil.");
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(PhotoIdReading, ImageBytesTravelAsStandardPaddedBase64) {
    struct Case {
        std::string contents;
        std::string base64;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
        {std::string("\x00\xff\xfe\x00", 4), "AP/+AA=="},
    };
    for (const auto& c : cases) {
        const fs::path image = write_file("list.png", c.contents);
        ASSERT_TRUE(read(image, service_.url()).has_value()) << c.base64;
        EXPECT_EQ(service_.requests().back().body,
                  R"({"imageBase64":")" + c.base64 + R"(","mimeType":"image/png"})");
    }
}

TEST_F(PhotoIdReading, TheFileNameExtensionDecidesTheTypeWithoutRegardToCase) {
    struct Case {
        std::string name;
        std::optional<std::string> mime_type;  // nothing: refused locally
    };
    const Case cases[] = {
        {"scan.JPG", "image/jpeg"},  {"scan.jpeg", "image/jpeg"},   {"scan.Png", "image/png"},
        {"scan.webp", "image/webp"}, {"scan.HEIC", "image/heic"},   {"scan.heif", "image/heif"},
        {"a.b.jpg", "image/jpeg"},   {"scan.jpe", std::nullopt},    {"scan.tiff", std::nullopt},
        {".png", std::nullopt},      {"scan", std::nullopt},        {"scan.", std::nullopt},
        {"png", std::nullopt},       {"scan.png.txt", std::nullopt}, {"scan.jpg ", std::nullopt},
    };
    for (const auto& c : cases) {
        const fs::path image = write_file(c.name, "\x89PNG");
        const std::size_t before = service_.requests().size();
        const auto result = read(image, service_.url());
        if (c.mime_type) {
            ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
            EXPECT_EQ(service_.requests().back().body, R"({"imageBase64":"iVBORw==","mimeType":")" + *c.mime_type +
                                                           R"("})")
                << c.name;
        } else {
            EXPECT_EQ(answer_text(result), std::string("error: ") + unsupported_image) << c.name;
            EXPECT_EQ(service_.requests().size(), before) << c.name;
        }
        fs::remove(image);
    }
}

TEST_F(PhotoIdReading, OnlyAnExistingRegularFileIsRead) {
    fs::create_directory(folder_ / "folder.png");
    write_file("real.png", "img");
    fs::create_symlink(folder_ / "real.png", folder_ / "link.png");
    fs::create_symlink(folder_ / "gone.png", folder_ / "dangling.png");
    ASSERT_EQ(::mkfifo((folder_ / "pipe.png").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {(folder_ / "folder.png").string(), std::string("error: ") + unreadable_image},
        {(folder_ / "missing.png").string(), std::string("error: ") + unreadable_image},
        {(folder_ / "dangling.png").string(), std::string("error: ") + unreadable_image},
        {(folder_ / "pipe.png").string(), std::string("error: ") + unreadable_image},
        {"", std::string("error: ") + unreadable_image},
        // The file's existence is checked before its name: a missing .txt is unreadable, not the wrong type.
        {(folder_ / "missing.txt").string(), std::string("error: ") + unreadable_image},
        {(folder_ / "link.png").string(), R"({"ids":[],"model":"stand-in"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer_text(read(c.path, service_.url())), c.expected) << c.path;
    ASSERT_EQ(service_.requests().size(), 1u);
    EXPECT_EQ(service_.requests()[0].body, R"({"imageBase64":"aW1n","mimeType":"image/png"})");
}

TEST_F(PhotoIdReading, AFileOfExactlyFifteenMebibytesIsSentAndOneByteMoreIsRefusedBeforeAnyRequest) {
    std::string contents(15 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    const fs::path largest = write_file("largest.jpeg", contents);
    const fs::path too_large = write_file("too-large.jpeg", contents + "x");

    EXPECT_EQ(answer_text(read(too_large, service_.url())), std::string("error: ") + image_too_large);
    EXPECT_TRUE(service_.requests().empty());

    ASSERT_TRUE(read(largest, service_.url()).has_value());
    const auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& body = requests[0].body;
    const std::string head = R"({"imageBase64":")";
    const std::string tail = R"(","mimeType":"image/jpeg"})";
    ASSERT_TRUE(body.starts_with(head) && body.ends_with(tail));
    const std::string encoded = body.substr(head.size(), body.size() - head.size() - tail.size());
    EXPECT_EQ(encoded.size(), 20'971'520u);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
    EXPECT_TRUE(decode_base64(encoded) == contents);
}

TEST_F(PhotoIdReading, PlainHttpIsAllowedOnlyForLocalhostAndTheLoopbackAddress) {
    const fs::path image = write_file("scan.png", "img");
    const std::string port = std::to_string(service_.port());
    const std::string closed = std::to_string(closed_loopback_port());
    struct Case {
        std::string address;
        std::string expected;  // "sent": the stand-in got the request
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + port, "sent"},
        {"http://localhost:" + port, "sent"},
        {"HTTP://LocalHost:" + port, "sent"},
        // URL parsing writes a shortened IPv4 address out in full before the host is compared.
        {"http://127.1:" + port, "sent"},
        {"http://127.0.0.2:" + port, insecure_address},
        {"http://[::1]:" + port, insecure_address},
        {"http://localhost.example.com", insecure_address},
        {"http://studio.example.com", insecure_address},
        {"ftp://studio.example.com", insecure_address},
        {"file:///tmp", insecure_address},
        // https passes the rule for any host; nothing listens here, so the request itself fails.
        {"https://127.0.0.2:" + closed, unreachable},
        {"HTTPS://127.0.0.2:" + closed, unreachable},
        {"", invalid_address},
        {" / ", invalid_address},
        {"studio.example.com", invalid_address},
        {"https://", invalid_address},
        {"https://stu dio.example.com", invalid_address},
    };
    for (const auto& c : cases) {
        const std::size_t before = service_.requests().size();
        const auto result = read(image, c.address);
        if (c.expected == "sent") {
            EXPECT_TRUE(result.has_value()) << c.address << ": " << result.error();
            EXPECT_EQ(service_.requests().size(), before + 1) << c.address;
        } else {
            EXPECT_EQ(answer_text(result), "error: " + c.expected) << c.address;
            EXPECT_EQ(service_.requests().size(), before) << c.address;
        }
    }
}

TEST_F(PhotoIdReading, TrailingSlashesAndSurroundingSpaceLeaveTheSameEndpoint) {
    const fs::path image = write_file("scan.png", "img");
    const std::string base = service_.url();
    struct Case {
        std::string address;
        std::string path;
    };
    const Case cases[] = {
        {base, endpoint},
        {base + "/", endpoint},
        {"  " + base + "///  ", endpoint},
        {"\t\n" + base + "/\u00a0", endpoint},
        {base + "/studio//", std::string("/studio") + endpoint},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(read(image, c.address).has_value()) << c.address;
        EXPECT_EQ(service_.requests().back().path, c.path) << c.address;
    }
}

TEST_F(PhotoIdReading, AKeyOrTokenOfOnlyWhiteSpaceIsAMissingSession) {
    const fs::path image = write_file("scan.png", "img");
    struct Case {
        std::string key, token;
    };
    const Case cases[] = {
        {"", "token"}, {"   ", "token"}, {"key", ""}, {"key", " \t\r\n"}, {"key", "\u00a0\u3000"}, {" ", " "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer_text(read(image, service_.url(), c.key, c.token)), std::string("error: ") + missing_session)
            << "[" << c.key << "] [" << c.token << "]";
    }
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(PhotoIdReading, EachRefusalOfTheServiceHasItsMessage) {
    const fs::path image = write_file("scan.png", "img");
    struct Case {
        int status;
        std::string body;
        const char* expected;
    };
    const Case cases[] = {
        {401, R"({"error":"daily_limit_reached"})", session_expired},
        {401, R"({"error":"image_too_large"})", session_expired},
        {401, "", session_expired},
        {413, "", processing_limit},
        {400, R"({"error":"image_too_large"})", processing_limit},
        {429, R"({"error":"image_too_large"})", processing_limit},
        {503, R"({"error":"image_too_large"})", processing_limit},
        {429, R"({"message":"slow down"})", daily_limit},
        {400, R"({"error":"daily_limit_reached","detail":1})", daily_limit},
        {503, R"({"error":"daily_limit_reached"})", daily_limit},
        {503, "<html><body>Service Unavailable</body></html>", not_ready},
        {500, R"({"error":"service_not_configured"})", not_ready},
        {500, "<html><body>Internal Server Error</body></html>", not_completed},
        {400, R"({"error":"DAILY_LIMIT_REACHED"})", not_completed},
        {400, R"({"error":null})", not_completed},
        {400, R"({"error":429})", not_completed},
        {400, R"(["daily_limit_reached"])", not_completed},
        {404, R"({"error":"not_found"})", not_completed},
        // A redirect is not followed: it is one more status outside 200-299.
        {302, R"({"error":"daily_limit_reached"})", daily_limit},
        {304, "", not_completed},
    };
    for (const auto& c : cases) {
        service_.answer(c.status, c.body);
        EXPECT_EQ(answer_text(read(image, service_.url())), std::string("error: ") + c.expected)
            << c.status << " " << c.body;
    }
    EXPECT_EQ(service_.requests().size(), std::size(cases));
}

TEST_F(PhotoIdReading, ASuccessStatusNeedsBothMembersOfTheRecord) {
    const fs::path image = write_file("scan.png", "img");
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    const std::string invalid = std::string("error: ") + invalid_answer;
    const Case cases[] = {
        {200, R"({"ids":[],"model":"gemini-2.5-flash"})", R"({"ids":[],"model":"gemini-2.5-flash"})"},
        {201, R"({"extra":true,"model":"m","ids":["b","a","b"]})", R"({"ids":["b","a","b"],"model":"m"})"},
        {200, R"({"ids":["IMG_1"]})", invalid},
        {200, R"({"model":"m"})", invalid},
        {200, R"({"ids":["IMG_1"],"model":null})", invalid},
        {200, R"({"ids":null,"model":"m"})", invalid},
        {200, R"({"ids":"IMG_1","model":"m"})", invalid},
        {200, R"({"ids":["IMG_1",2],"model":"m"})", invalid},
        {200, R"({"ids":[],"model":"m","ids":["x"]})", invalid},
        {200, R"([{"ids":[],"model":"m"}])", invalid},
        {200, "", invalid},
        {200, "<html>ok</html>", invalid},
        {204, "", invalid},
    };
    for (const auto& c : cases) {
        service_.answer(c.status, c.body);
        EXPECT_EQ(answer_text(read(image, service_.url())), c.expected) << c.status << " " << c.body;
    }
}

TEST_F(PhotoIdReading, ABodyCutShortIsUnusableButItsStatusStillCounts) {
    const fs::path image = write_file("scan.png", "img");
    service_.cut_body_after(10);
    service_.answer(200, R"({"ids":["IMG_1","IMG_2"],"model":"m"})");
    EXPECT_EQ(answer_text(read(image, service_.url())), std::string("error: ") + invalid_answer);
    service_.answer(429, R"({"error":"image_too_large","padding":"................"})");
    EXPECT_EQ(answer_text(read(image, service_.url())), std::string("error: ") + daily_limit);
}

TEST_F(PhotoIdReading, NoAnswerWithinTheTimeLimitOrNoServiceAtAllIsUnreachable) {
    const fs::path image = write_file("scan.png", "img");
    service_.delay_answers(3s);
    EXPECT_EQ(answer_text(read(image, service_.url(), "key", "token", 1s)), std::string("error: ") + unreachable);
    EXPECT_EQ(service_.requests().size(), 1u);

    const std::string nobody = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
    EXPECT_EQ(answer_text(read(image, nobody)), std::string("error: ") + unreachable);
}

TEST(ServiceErrorMessage, FourFixedCodesAreRecognisedExactly) {
    EXPECT_EQ(gemini::service_error_code(R"({"error":"daily_limit_reached"})"), "daily_limit_reached");
    EXPECT_EQ(gemini::service_error_code(R"({"error":"","message":"x"})"), "");
    EXPECT_EQ(gemini::service_error_code(R"({"error":{"code":"x"}})"), std::nullopt);
    EXPECT_EQ(gemini::service_error_code("not json"), std::nullopt);
    EXPECT_EQ(gemini::service_error_message(418, std::nullopt), not_completed);
    EXPECT_EQ(gemini::service_error_message(200, std::string("service_not_configured")), not_ready);
}

class HttpClient : public ::testing::Test {
protected:
    static http::Request request(std::string method, std::string url, std::vector<http::Header> headers = {},
                                 std::string body = {}) {
        http::Request made;
        made.method = std::move(method);
        made.url = std::move(url);
        made.headers = std::move(headers);
        made.body = std::move(body);
        made.timeout = 10s;
        return made;
    }

    FakeReadingService server_;
};

TEST_F(HttpClient, ARedirectIsReturnedAsItIsUnlessAskedToFollow) {
    server_.answer(302, "moved");
    auto client = http::Client::create();
    ASSERT_TRUE(client.has_value());
    const auto response = client->send(request("GET", server_.url() + "/a"));
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(response->body, "moved");
    EXPECT_EQ(response->header("content-type"), "application/json");
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(HttpClient, AHeaderThatWouldBreakTheLineIsRefusedBeforeSending) {
    auto client = http::Client::create();
    ASSERT_TRUE(client.has_value());
    for (const std::string& value :
         {std::string("Bearer a\r\nX-Injected: 1"), std::string("Bearer a\nb"), std::string("a\0b", 3)}) {
        const auto response = client->send(request("POST", server_.url() + "/a", {{"Authorization", value}}, "{}"));
        ASSERT_FALSE(response.has_value());
        // The refusal names the header, never its value.
        EXPECT_EQ(response.error(), "invalid HTTP header: Authorization");
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpClient, MethodsHeadersAndBodiesArriveAsGiven) {
    auto client = http::Client::create();
    ASSERT_TRUE(client.has_value());
    struct Case {
        std::string method;
        std::string body;
    };
    const Case cases[] = {{"GET", ""}, {"POST", "{}"}, {"PUT", "bytes"}, {"POST", ""}};
    for (const auto& c : cases) {
        server_.answer(201, "done", "text/plain");
        const auto response = client->send(request(c.method, server_.url() + "/object/a%20b?x=1",
                                                    {{"X-First", "1"}, {"X-Second", "2"}}, c.body));
        ASSERT_TRUE(response.has_value()) << c.method << ": " << response.error();
        EXPECT_EQ(response->status, 201);
        EXPECT_EQ(response->body, "done");
        const auto sent = server_.requests().back();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.path, "/object/a b");
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(sent.header("X-First"), "1");
        EXPECT_EQ(sent.header("X-Second"), "2");
        EXPECT_EQ(sent.header("Content-Type"), "<absent>") << c.method;
        EXPECT_EQ(sent.header("Expect"), "<absent>") << c.method;
    }
}

}  // namespace
}  // namespace kavlo
