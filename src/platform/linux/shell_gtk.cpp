// The studio window on GTK 3 and WebKit2GTK 4.1: the window and its web view, the kavlo:// scheme that serves
// the embedded front end, the bridge between the page and the commands, and the file dialog.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "file_dialog_gtk.hpp"
#include "gobject_ptr.hpp"
#include "platform/dialog.hpp"
#include "platform/shell.hpp"

namespace kavlo::platform {

using linux_shell::GCharPtr;
using linux_shell::GObjectPtr;

namespace {

constexpr const char* scheme = "kavlo";
constexpr std::string_view app_origin = "kavlo://app/";
// Must match the messageHandlers name in bridge_script and the ::kavlo detail of the signal
// connected in run.
constexpr const char* bridge_channel = "kavlo";

// Injected into the top frame before any page script runs. Every call travels as one JSON text and is
// answered with an envelope, so the page sees exactly the result value or exactly the one error string.
constexpr const char* bridge_script = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.kavlo;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const call = (message) => channel.postMessage(stringify(message)).then((reply) => {
    const answer = parse(reply);
    if (answer.ok) return answer.value;
    throw answer.error;
  });
  const bridge = Object.freeze({
    isDesktopShell: true,
    invoke(command, args) {
      return call({ kind: "invoke", command: String(command), args: args === undefined ? {} : args });
    },
    openDialog(options) {
      return call({ kind: "dialog", operation: "open", options: options === undefined ? {} : options });
    },
  });
  Object.defineProperty(window, "__KAVLO_SHELL__", { value: bridge, enumerable: false, writable: false, configurable: false });
})();)JS";

constexpr const char* refused_call_error = "Masaüstü köprüsü bu çağrıyı tanımıyor.";
constexpr const char* foreign_page_error = "Bu sayfa masaüstü köprüsünü kullanamaz.";
// Sent by the destructor when no answer was given, so a dropped Responder still settles the page's
// promise.
constexpr const char* no_answer_error = "Komut yanıt vermeden sona erdi.";

// One pending answer to the page. Created on the main thread; `send` may run on any thread and hands the
// GObject references back to the main thread, which alone touches them.
class ReplyChannel {
  public:
    // Takes its own reference on the reply and the context. Because send runs once, through answer
    // or the destructor, both references are released once, in the delivery's destroy notify.
    ReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;
    ~ReplyChannel() { send(error_envelope(no_answer_error)); }

    // A value is already JSON text and is spliced in unparsed: "42" gives {"ok":true,"value":42}.
    // An error goes through error_envelope, which escapes it.
    void answer(const Answer& answer) {
        send(answer ? R"({"ok":true,"value":)" + *answer + "}" : error_envelope(answer.error()));
    }

  private:
    struct Delivery {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
        std::string text;
    };

    // Building the envelope through Json escapes quotes in the message, and replaces invalid UTF-8
    // instead of throwing.
    static std::string error_envelope(const std::string& error) {
        Json envelope = {{"ok", false}, {"error", error}};
        return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    void send(std::string envelope) {
        // exchange lets exactly one caller win across threads; later calls, including the
        // destructor's fallback, return here.
        if (sent_.exchange(true)) return;
        auto* delivery = new Delivery{reply_, context_, std::move(envelope)};
        // A null target means the default main context, so the WebKit objects are only used on the
        // main thread.
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* d = static_cast<Delivery*>(data);
                GObjectPtr<JSCValue> value(jsc_value_new_string(d->context, d->text.c_str()));
                webkit_script_message_reply_return_value(d->reply, value.get());
                return G_SOURCE_REMOVE;
            },
            delivery,
            [](gpointer data) {
                auto* d = static_cast<Delivery*>(data);
                webkit_script_message_reply_unref(d->reply);
                g_object_unref(d->context);
                delete d;
            });
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> sent_{false};
};

}  // namespace

// Per-shell state that the GTK callbacks receive as user data. It is owned by Shell, so it must
// outlive the event loop that run drives.
struct Shell::Impl {
    // Set by register_dialog; without it every dialog request is refused.
    bool dialog_registered = false;
    CommandCall command_handler;
    // Set by run and read by serve on every request.
    const ShellContext* context = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Ensures the first-paint line is printed for the first finished load only.
    bool first_load_finished = false;
    // WebKit's own policy, saved before any CPU-only override so that an automation session can
    // restore it.
    WebKitHardwareAccelerationPolicy toolkit_acceleration = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;

    void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void serve(WebKitURISchemeRequest* request);
};

namespace {

// Every copy of the Responder shares this channel, so the fallback error is sent only after the
// last copy is gone.
Responder responder_for(WebKitScriptMessageReply* reply, JSCValue* value) {
    auto channel = std::make_shared<ReplyChannel>(reply, jsc_value_get_context(value));
    return [channel](Answer answer) { channel->answer(answer); };
}

bool is_app_uri(const char* uri) { return uri != nullptr && std::string_view(uri).starts_with(app_origin); }

}  // namespace

void Shell::Impl::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    // Created before any check, so every early return still answers. If something throws later,
    // the channel's destructor sends the fallback error.
    Responder respond = responder_for(reply, value);
    // Only our own page, loaded from the app origin, may call in; navigation elsewhere is refused as well.
    if (!is_app_uri(webkit_web_view_get_uri(view))) return respond(std::unexpected(foreign_page_error));
    if (!jsc_value_is_string(value)) return respond(std::unexpected(refused_call_error));
    GCharPtr text(jsc_value_to_string(value));
    // Parsing with exceptions off turns malformed text into a discarded value, which is_object
    // rejects.
    Json message = Json::parse(text.get(), nullptr, false);
    if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string())
        return respond(std::unexpected(refused_call_error));
    const std::string kind = message["kind"].get<std::string>();

    if (kind == "invoke") {
        if (!message.contains("command") || !message["command"].is_string() || !command_handler)
            return respond(std::unexpected(refused_call_error));
        // Missing args become {}. Args of any other type are passed on for the handler to judge.
        Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
        // The handler owns respond from here on and may answer later, from any thread.
        return command_handler(message["command"].get<std::string>(), std::move(args), std::move(respond));
    }
    if (kind == "dialog") {
        const Json operation = message.value("operation", Json());
        // Even "open" is refused unless register_dialog was called. A non-string operation shows
        // up as an empty name in the message.
        if (!dialog_registered || operation != "open") {
            const std::string name = operation.is_string() ? operation.get<std::string>() : "";
            return respond(std::unexpected("Dosya penceresinin \"" + name + "\" işlemine izin verilmiyor."));
        }
        // Missing options parse as {}, which gives a one-file picker with no title and no filters.
        auto options = parse_open_dialog_options(message.value("options", Json::object()));
        if (!options) return respond(std::unexpected(options.error()));
        // Copying respond into the callback keeps the ReplyChannel alive until the dialog answers;
        // a cancel answers with null.
        return linux_shell::open_file_dialog(GTK_WINDOW(window), *options, [respond](DialogChoice choice) {
            respond(dialog_answer_text(choice));
        });
    }
#ifdef KAVLO_TEST_BUILD
    if (kind == "test:dialog-answer") {
        const Json path = message.value("path", Json());
        // A null or absent path queues a cancel. Any type other than string or null is refused.
        if (!path.is_null() && !path.is_string()) return respond(std::unexpected(refused_call_error));
        linux_shell::preset_dialog_answer(path.is_string() ? DialogChoice(path.get<std::string>())
                                                           : std::nullopt);
        return respond("null");
    }
#endif
    // Unknown kinds end here, and so do test kinds in a shipped build.
    respond(std::unexpected(refused_call_error));
}

// Answers every request on the scheme: a found asset gets 200, and anything else, including
// another host under the scheme, gets a plain-text 404.
void Shell::Impl::serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const Asset* asset = nullptr;
    if (is_app_uri(uri)) asset = context->front_end.find(webkit_uri_scheme_request_get_path(request));

    // The body is owned by the context, which outlives the event loop: the stream borrows it.
    static constexpr std::string_view not_found = "Not Found";
    const std::string_view body = asset != nullptr ? std::string_view(asset->body) : not_found;
    GObjectPtr<GInputStream> stream(
        g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    const char* content_type = asset != nullptr ? asset->content_type.c_str() : "text/plain; charset=utf-8";
    webkit_uri_scheme_response_set_status(response.get(), asset != nullptr ? 200 : 404,
                                          asset != nullptr ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    // The same policy string goes out on every response, 404s included.
    soup_message_headers_append(headers, "Content-Security-Policy", context->content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

namespace {

void on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                       gpointer data) noexcept;

// Returns TRUE to mark the message as handled; the answer arrives later through the ReplyChannel.
gboolean on_bridge_message_with_reply(WebKitUserContentManager* manager, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data) noexcept {
    on_bridge_message(manager, value, reply, data);
    return TRUE;
}

void on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                       gpointer data) noexcept {
    try {
        static_cast<Shell::Impl*>(data)->handle_message(value, reply);
    } catch (...) {
        // The reply channel, if it was made, answers with its own error when it goes away.
    }
}

// If serve throws, the request is still finished, with a generic I/O error.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
    try {
        static_cast<Shell::Impl*>(data)->serve(request);
    } catch (...) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "kavlo scheme failed");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

// The page stays on the app origin: other navigations and new windows are ignored.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) noexcept {
    // Requests for a new window are dropped, so such links do nothing.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        // about:blank stays allowed. Any other URI outside the app origin is ignored, and so is a
        // null URI, which compares as "".
        if (!is_app_uri(uri) && std::string_view(uri != nullptr ? uri : "") != "about:blank") {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    // FALSE leaves allowed navigations, and every other decision type, to WebKit's default
    // handling.
    return FALSE;
}

#ifdef KAVLO_TEST_BUILD
// Automation sessions drive the one existing view instead of creating a new one.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) noexcept {
    return static_cast<Shell::Impl*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) noexcept {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, g_get_prgname());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
    // WebKitGTK's WebDriver screenshots never answer while the page renders on the CPU; a driven window
    // goes back to WebKit's own rendering choice.
    auto* impl = static_cast<Shell::Impl*>(data);
    // view is null before run creates it and again after the loop ends.
    if (impl->view != nullptr)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(impl->view),
                                                         impl->toolkit_acceleration);
}

void on_view_close(WebKitWebView*, gpointer data) noexcept {
    auto* impl = static_cast<Shell::Impl*>(data);
    // A page's window.close destroys the toplevel, which ends the event loop through
    // on_window_destroy.
    if (impl->window != nullptr) gtk_widget_destroy(impl->window);
}

// Start-up benchmark hook: one line on standard output once the first page has painted twice.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
    auto* impl = static_cast<Shell::Impl*>(data);
    if (event != WEBKIT_LOAD_FINISHED || impl->first_load_finished) return;
    impl->first_load_finished = true;
    // Two nested requestAnimationFrame calls resolve after the second frame.
    webkit_web_view_call_async_javascript_function(
        view,
        "await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted))); return "
        "1;",
        -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error));
            // A failed script leaves no line on standard output.
            if (error != nullptr) {
                g_error_free(error);
                return;
            }
            timespec now{};
            // Wall-clock seconds and nanoseconds, so an outside process can compare the time with
            // its own clock.
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("kavlo-desktop: first paint at %lld.%09ld\n", static_cast<long long>(now.tv_sec),
                        now.tv_nsec);
            std::fflush(stdout);
        },
        nullptr);
}
#endif

void on_window_destroy(GtkWidget*, gpointer data) noexcept {
    // Clearing window first keeps on_view_close from destroying it a second time.
    static_cast<Shell::Impl*>(data)->window = nullptr;
    gtk_main_quit();
}

// A DRM render node is how Mesa and the vendor drivers reach a GPU. Without one, GL runs in software
// (llvmpipe): composited rendering then costs WebKit's UI and web processes the GL stack, a second or more
// until the first paint and about 100 MiB more than its own CPU rendering, so the window renders on the CPU.
bool has_gpu_render_node() {
    // If /dev/dri cannot be opened, the machine counts as having no GPU.
    GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
    if (dri == nullptr) return false;
    bool found = false;
    // Any entry starting with renderD counts. The whole listing is read before the directory is
    // closed.
    while (const gchar* name = g_dir_read_name(dri))
        if (g_str_has_prefix(name, "renderD")) found = true;
    g_dir_close(dri);
    return found;
}

// Joins the folder with the program name: base ~/.local/share and program "x" give
// ~/.local/share/x.
std::string user_dir(const gchar* base, const std::string& program) {
    GCharPtr path(g_build_filename(base, program.c_str(), nullptr));
    return path.get();
}

}  // namespace

Shell::Shell() : impl_(std::make_unique<Impl>()) {}
Shell::~Shell() = default;

void Shell::register_dialog() { impl_->dialog_registered = true; }

void Shell::set_command_handler(CommandCall handler) { impl_->command_handler = std::move(handler); }

Result<void> Shell::run(const ShellContext& context) {
    // Only a pointer is kept, so context must stay alive until run returns.
    impl_->context = &context;
    g_set_prgname(context.program_name.c_str());
    g_set_application_name(context.window.title.c_str());
    // Using gtk_init_check turns a missing display into an error result instead of an exit.
    if (gtk_init_check(nullptr, nullptr) == FALSE) return std::unexpected("the display could not be opened");

    // Local storage and caches of the page live under the user's data and cache folders.
    const std::string data_dir = user_dir(g_get_user_data_dir(), context.program_name);
    const std::string cache_dir = user_dir(g_get_user_cache_dir(), context.program_name);
    GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    GObjectPtr<WebKitWebContext> web_context(
        webkit_web_context_new_with_website_data_manager(data_manager.get()));
    webkit_web_context_set_sandbox_enabled(web_context.get(), TRUE);
    webkit_web_context_set_cache_model(web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    // The app origin is secure (so the page is a secure context) and CORS-enabled (module scripts and fetches
    // of its own files work). It is not registered as "local", which would make same-origin fetches fail.
    webkit_web_context_register_uri_scheme(
        web_context.get(), scheme, reinterpret_cast<WebKitURISchemeRequestCallback>(on_scheme_request),
        impl_.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

    // Tells the view whether automation may drive it; this is true only in test builds.
    bool automated = false;
#ifdef KAVLO_TEST_BUILD
    automated = true;
    webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
    g_signal_connect(web_context.get(), "automation-started", G_CALLBACK(on_automation_started), impl_.get());
#endif

    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // Injected into the top frame at document start, so the bridge exists before page scripts run
    // and is absent from subframes.
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
    // The ::kavlo detail limits this handler to the bridge channel's messages.
    g_signal_connect(content.get(), "script-message-with-reply-received::kavlo",
                     G_CALLBACK(on_bridge_message_with_reply), impl_.get());
    // On failure, run ends before any window exists.
    if (webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), bridge_channel,
                                                                               nullptr) == FALSE)
        return std::unexpected("the page bridge could not be registered");

    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(), "user-content-manager",
                     content.get(), "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr));
    // Must be set before the load, because handle_message checks this view's URI for every
    // message.
    impl_->view = view;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Read before the override below, so automation can restore WebKit's choice.
    impl_->toolkit_acceleration = webkit_settings_get_hardware_acceleration_policy(settings);
    // Without a render node, compositing would run in software; see has_gpu_render_node.
    if (!has_gpu_render_node())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), impl_.get());
#ifdef KAVLO_TEST_BUILD
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), impl_.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), impl_.get());
#endif

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    impl_->window = window;
    gtk_window_set_title(GTK_WINDOW(window), context.window.title.c_str());
    gtk_widget_set_name(window, context.window.label.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), context.window.width, context.window.height);
    GdkGeometry limits{};
    limits.min_width = context.window.min_width;
    limits.min_height = context.window.min_height;
    // Only the minimum size is hinted; above it, the window resizes freely.
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), impl_.get());

    webkit_web_view_load_uri(view, (std::string(app_origin) + "index.html").c_str());
    gtk_widget_show_all(window);
    // Blocks until gtk_main_quit, which on_window_destroy calls.
    gtk_main();
    // The view is destroyed along with the window, so later callbacks must not reach it through
    // impl_.
    impl_->view = nullptr;
    return {};
}

}  // namespace kavlo::platform
