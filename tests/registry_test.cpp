/*
 * Tests three pieces: command dispatch by name, the Args reader that pulls typed values out of a
 * command's JSON arguments, and answer_from_blocking_job, which runs a job and hands its outcome
 * to a responder. dispatch either returns Dispatch::handled and later answers through the
 * responder, or returns not_handled without calling it. A job's returned JSON arrives as compact
 * text, and a thrown exception arrives as error text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "command.hpp"
#include "invoke.hpp"
#include "pools.hpp"
#include "registry.hpp"

namespace kavlo {
namespace {

TEST(Registry, AnUnknownNameStartsNothingAndIsNotHandled) {
    std::atomic<int> answers = 0;
    // A name must match exactly, so a prefix, an extra letter, different case or a trailing space
    // all count as unknown.
    for (std::string_view name : {"", "scan_raw", "scan_rawz", "SCAN_RAWS", "open", "scan_raws "}) {
        EXPECT_EQ(dispatch(name, Json::object(), [&](Answer) { ++answers; }), Dispatch::not_handled) << name;
    }
    EXPECT_EQ(answers, 0);
}

TEST(Registry, EveryRegisteredNameIsHandledAndAnsweredOnce) {
    for (std::string_view name : command_names) {
        // The promise and counter are held in shared_ptrs captured by value because the responder
        // may run after this iteration ends. The counter lets only the first answer set the
        // promise, since a second set_value would throw, and the count check afterwards looks for
        // any extra answer.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto count = std::make_shared<std::atomic<int>>(0);
        auto future = promise->get_future();
        ASSERT_EQ(dispatch(name, Json::object(),
                           [promise, count](Answer a) {
                               if (++*count == 1) promise->set_value(std::move(a));
                           }),
                  Dispatch::handled);
        // The 30-second limit makes a command that never answers fail instead of hanging the
        // suite.
        ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
        // Every registered command must refuse an empty argument object.
        EXPECT_FALSE(future.get().has_value()) << name << " answered success to empty arguments";
        EXPECT_EQ(*count, 1) << name;
    }
}

TEST(Registry, UnknownCommandErrorNamesTheCommand) {
    EXPECT_EQ(unknown_command_error("delete_everything"), "Tanınmayan komut: \"delete_everything\".");
}

TEST(Args, DecodesInOrderAndNamesTheKeyAndCommandOnFailure) {
    const Json args = Json::parse(R"({"sourceDirectory": "/raw", "count": 3, "names": ["a", "b"], "extra": 1})");
    Args reader(args, "scan_raws");
    // Keys are read one at a time and extra keys are ignored; an absent key read as optional gives
    // nullopt rather than an error.
    EXPECT_EQ(reader.get<std::string>("sourceDirectory").value(), "/raw");
    EXPECT_EQ(reader.get<std::int64_t>("count").value(), 3);
    EXPECT_EQ(reader.get<std::vector<std::string>>("names").value(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(reader.get<std::optional<std::string>>("absent").value(), std::nullopt);

    // A missing key and a value of the wrong type produce different messages, and both name the
    // command passed to the reader.
    EXPECT_EQ(reader.get<std::string>("destinationDirectory").error(),
              "\"scan_raws\" komutunun \"destinationDirectory\" bağımsız değişkeni eksik.");
    EXPECT_EQ(reader.get<std::string>("count").error(),
              "\"scan_raws\" komutunun \"count\" bağımsız değişkeni beklenen türde değil.");
}

TEST(Args, WrongJsonTypesAreRefused) {
    struct Case {
        const char* json;
        bool string_ok, int_ok, list_ok;
    };
    // 1.5 is refused as an integer while -1 is accepted, and null is not a string. An array counts
    // as a list only when every element is a string, so [] qualifies.
    const Case cases[] = {
        {R"("x")", true, false, false},  {"1", false, true, false},      {"1.5", false, false, false},
        {"-1", false, true, false},      {"null", false, false, false},  {"[]", false, false, true},
        {R"(["a", 1])", false, false, false}, {"{}", false, false, false}, {"true", false, false, false},
    };
    for (const auto& c : cases) {
        const Json args = {{"v", Json::parse(c.json)}};
        Args reader(args, "copy_raws");
        EXPECT_EQ(reader.get<std::string>("v").has_value(), c.string_ok) << c.json;
        EXPECT_EQ(reader.get<std::int64_t>("v").has_value(), c.int_ok) << c.json;
        EXPECT_EQ(reader.get<std::vector<std::string>>("v").has_value(), c.list_ok) << c.json;
    }
}

TEST(Pools, ABlockingJobThatThrowsAnswersItsDescription) {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    // The exception's text becomes the error answer.
    answer_from_blocking_job([&](Answer a) { promise.set_value(std::move(a)); },
                             []() -> Result<Json> { throw std::runtime_error("disk on fire"); });
    EXPECT_EQ(future.get().error(), "disk on fire");
}

TEST(Pools, ResultsAreWrittenCompactlyInDeclaredOrder) {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    answer_from_blocking_job([&](Answer a) { promise.set_value(std::move(a)); }, []() -> Result<Json> {
        Json j;
        j["zeta"] = 1;
        j["alpha"] = Json::array();
        j["mid"] = nullptr;
        return j;
    });
    // Keys are expected in insertion order rather than sorted, with no spaces in the output.
    EXPECT_EQ(future.get().value(), R"({"zeta":1,"alpha":[],"mid":null})");
}

TEST(Pools, ManyOverlappingJobsAllAnswer) {
    // All 64 jobs, each sleeping 20 ms, start before any answer is awaited, so they overlap. The
    // promises vector is sized in advance, so the element each responder reaches by index stays in
    // place.
    constexpr int n = 64;
    std::vector<std::promise<Answer>> promises(n);
    for (int i = 0; i < n; ++i) {
        answer_from_blocking_job([&, i](Answer a) { promises[i].set_value(std::move(a)); }, [i]() -> Result<Json> {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return Json(i);
        });
    }
    // Each answer must be the text of its own index, so answers that reached the wrong responder
    // would fail.
    for (int i = 0; i < n; ++i) EXPECT_EQ(promises[i].get_future().get().value(), std::to_string(i));
}

}  // namespace
}  // namespace kavlo
