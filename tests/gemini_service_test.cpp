// Photo-ID reading for real: a rendered image of identifiers read by the local studio service (its function reads
// with local OCR when no Gemini key is set), with a user signed up through the service's auth API.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "http_client.hpp"
#include "invoke.hpp"

extern char** environ;

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path service_binary = fs::path(KAVLO_SOURCE_DIR) / "service" / "bin" / "kavlo-service";

// Runs a program to its end; the exit status, or -1 when it could not start.
int run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The local studio service on a throw-away data folder and a port of the system's choosing. The Gemini settings
// are left out of its environment so that it reads with local OCR and never leaves the machine.
class StudioService {
public:
    explicit StudioService(const fs::path& data) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> argv = {service_binary.string(), "--data", data.string(), "--port", "0", "--quiet"};
        std::vector<char*> args;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        std::vector<char*> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            if (!text.starts_with("GEMINI_") && !text.starts_with("PHOTO_ID_")) env.push_back(*entry);
        }
        env.push_back(nullptr);
        const int spawned = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data());
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            pid_ = 0;
            ::close(out[0]);
            return;
        }
        read_ready_lines(out[0]);
        ::close(out[0]);
    }
    ~StudioService() {
        if (pid_ <= 0) return;
        // SIGTERM lets the service stop its private database cluster before it exits.
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    StudioService(const StudioService&) = delete;
    StudioService& operator=(const StudioService&) = delete;

    [[nodiscard]] bool ready() const { return !url_.empty() && !key_.empty(); }
    [[nodiscard]] const std::string& url() const { return url_; }
    [[nodiscard]] const std::string& publishable_key() const { return key_; }

private:
    // The service prints "url=" and "publishable_key=" once it serves; a first start creates its database
    // cluster, so it is given a generous while before the test gives up on it.
    void read_ready_lines(int fd) {
        std::string printed;
        const auto give_up = std::chrono::steady_clock::now() + 120s;
        while (!ready() && std::chrono::steady_clock::now() < give_up) {
            pollfd watched{fd, POLLIN, 0};
            if (::poll(&watched, 1, 1000) <= 0) continue;
            char buffer[512];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count <= 0) return;
            printed.append(buffer, static_cast<std::size_t>(count));
            for (std::size_t start = 0, end; (end = printed.find('\n', start)) != std::string::npos; start = end + 1) {
                const std::string_view line(printed.data() + start, end - start);
                if (line.starts_with("url=")) url_ = line.substr(4);
                if (line.starts_with("publishable_key=")) key_ = line.substr(16);
            }
        }
    }

    pid_t pid_ = 0;
    std::string url_;
    std::string key_;
};

class PhotoIdReadingWithTheStudioService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "kavlo-gemini-service-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = new fs::path(pattern);
        if (!fs::exists(service_binary) || !fs::exists(fs::path(KAVLO_SOURCE_DIR) / "service" / "node_modules"))
            return;
        service_ = new StudioService(*folder_ / "data");
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
        std::error_code ignored;
        if (folder_ != nullptr) fs::remove_all(*folder_, ignored);
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (service_ == nullptr) GTEST_SKIP() << "the local studio service is not installed (run scripts/setup)";
        ASSERT_TRUE(service_->ready()) << "the local studio service did not start";
    }

    // A new user through the service's own sign-up; its session's access token.
    static std::string sign_up(const std::string& email) {
        auto client = http::Client::create();
        if (!client) return "";
        http::Request request;
        request.method = "POST";
        request.url = service_->url() + "/auth/v1/signup";
        request.headers = {{"apikey", service_->publishable_key()}, {"Content-Type", "application/json"}};
        request.body = Json{{"email", email}, {"password", "Kavlo-test-password-1"}}.dump();
        request.timeout = 60s;
        const auto response = client->send(request);
        if (!response || response->status != 200) return "";
        const Json session = Json::parse(response->body, nullptr, false);
        if (!session.is_object() || !session.contains("access_token") || !session["access_token"].is_string())
            return "";
        return session["access_token"].get<std::string>();
    }

    static Answer read_ids(const fs::path& image, const std::string& token) {
        return testing::invoke("extract_photo_ids_with_gemini", {{"imagePath", image.string()},
                                                                 {"supabaseUrl", service_->url() + "/"},
                                                                 {"publishableKey", service_->publishable_key()},
                                                                 {"accessToken", token}});
    }

    static inline fs::path* folder_ = nullptr;
    static inline StudioService* service_ = nullptr;
};

TEST_F(PhotoIdReadingWithTheStudioService, ReadsTheIdentifiersWrittenInARenderedImage) {
    const fs::path image = *folder_ / "client list.png";
    ASSERT_EQ(run({"convert", "-size", "900x300", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "48",
                   "-fill", "black", "-annotate", "+40+90", "IMG_0847   DSC01234", "-annotate", "+40+190",
                   "_MG_5521, 0912", image.string()}),
              0);
    const std::string token = sign_up("reader@example.com");
    ASSERT_FALSE(token.empty()) << "sign-up through the service's auth API failed";

    const Answer answer = read_ids(image, "  " + token + "\n");

    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, R"({"ids":["IMG_0847","DSC01234","_MG_5521","0912"],"model":"tesseract-ocr"})");
}

TEST_F(PhotoIdReadingWithTheStudioService, ATokenTheServiceDoesNotAcceptAsksForANewSignIn) {
    const fs::path image = *folder_ / "blank.jpg";
    ASSERT_EQ(run({"convert", "-size", "64x64", "xc:white", image.string()}), 0);

    const Answer answer = read_ids(image, "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJub2JvZHkifQ.c2lnbmF0dXJl");

    ASSERT_FALSE(answer.has_value()) << *answer;
    EXPECT_EQ(answer.error(), "Kavlo oturumunuzun süresi dolmuş. Çıkış yapıp yeniden giriş yapın.");
}

}  // namespace
}  // namespace kavlo
