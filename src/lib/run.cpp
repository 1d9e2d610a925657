/*
 * Builds the application context and runs the shell window. The file dialog and the command
 * handler are registered first, before the context exists. The context is then built on a separate
 * thread with an 8 MiB stack, and that thread is joined at once, so start-up stays synchronous. A
 * context that cannot be built ends the process with status 101; a shell that fails to run ends it
 * through fatal with status 1.
 */
#include "run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/build_settings.hpp"
#include "platform/content_policy.hpp"
#include "platform/embedded_assets.hpp"
#include "platform/shell.hpp"
#include "registry.hpp"

namespace kavlo {
namespace {

// 8 MiB; applied through the thread attributes of the start-up thread only.
constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& detail) {
    std::fprintf(stderr, "error while running Kavlo desktop application: %s\n", detail.c_str());
    std::fflush(stderr);
    // Status 1 keeps a shell failure apart from the 101 used for a context that could not be
    // built.
    std::exit(1);
}

// The configuration, the policy and the unpacked front end, all from what was compiled in.
Result<platform::ShellContext> build_context() {
    platform::ShellContext context;
    context.identifier = "com.kavlo.studio";
    context.program_name = "kavlo-desktop";
    context.window = {.label = "main",
                      .title = "Kavlo Studio",
                      .width = 1180,
                      .height = 780,
                      .min_width = 980,
                      .min_height = 680};
    // An invalid built-in service address stops the build here, before any asset is unpacked.
    auto policy = platform::content_security_policy(platform::built_service_url());
    if (!policy) return std::unexpected(policy.error());
    context.content_security_policy = std::move(*policy);
    auto front_end = platform::unpack_assets(platform::embedded_front_end_blobs());
    if (!front_end) return std::unexpected(front_end.error());
    context.front_end = std::move(*front_end);
    return context;
}

// Unpacking the front end is deep enough work to get a stack of known size rather than the caller's.
Result<platform::ShellContext> build_context_on_own_thread() {
    struct Job {
        // The optional stays empty until the thread stores a result, and each path through the
        // thread function stores one, so the dereference after the join is valid.
        std::optional<Result<platform::ShellContext>> result;
    } job;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) fatal("the start-up thread could not be created");
    pthread_attr_setstacksize(&attributes, context_thread_stack);
    pthread_t thread{};
    const int created = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* running = static_cast<Job*>(data);
            try {
                running->result = build_context();
            } catch (const std::exception& error) {
                running->result = std::unexpected(std::string(error.what()));
            } catch (...) {
                running->result = std::unexpected(std::string("unknown failure"));
            }
            return nullptr;
        },
        &job);
    // The attributes are only read when the thread is created, so they can be destroyed straight
    // away.
    pthread_attr_destroy(&attributes);
    if (created != 0)
        fatal(std::string("the start-up thread could not be created: ") + std::strerror(created));
    // The join must come before job is read: the result is then complete, and job, which lives on
    // this stack, outlives the thread.
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

}  // namespace

void run() {
    platform::Shell shell;
    shell.register_dialog();
    shell.set_command_handler([](const std::string& name, Json args, Responder respond) {
        // Only the registry's commands are reachable; anything else gets the shell's own refusal.
        if (dispatch(name, std::move(args), respond) == Dispatch::not_handled)
            respond(std::unexpected(unknown_command_error(name)));
    });

    auto context = build_context_on_own_thread();
    if (!context) {
        std::fprintf(stderr, "Kavlo Studio could not start: %s\n", context.error().c_str());
        std::fflush(stderr);
        std::exit(101);
    }
    if (auto ran = shell.run(*context); !ran) fatal(ran.error());
}

}  // namespace kavlo
