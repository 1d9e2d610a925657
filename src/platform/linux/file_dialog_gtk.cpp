/*
 * Shows a GTK native file chooser for one file or one folder, and reports the outcome through a
 * callback once the chooser answers. open_file_dialog builds the chooser, attaches a heap
 * DialogRun holding the callback, and returns at once. on_response takes that DialogRun back,
 * reads the path, calls the callback and drops the dialog's reference. In test builds, a queue of
 * preset answers lets the next dialog answer itself by emitting the same response signal from an
 * idle callback, so the shipped response path still runs.
 */
#include "file_dialog_gtk.hpp"

#include <cctype>
#include <deque>
#include <memory>

#include "gobject_ptr.hpp"

namespace kavlo::platform::linux_shell {
namespace {

// Per-dialog state handed to GTK as raw user data; on_response becomes its owner.
struct DialogRun {
    DialogDone done;
    bool preset = false;
    DialogChoice preset_choice;
};

#ifdef KAVLO_TEST_BUILD
std::deque<DialogChoice>& preset_answers() {
    static std::deque<DialogChoice> answers;  // main thread only
    return answers;
}
#endif

// GTK 3 matches glob patterns case-sensitively: "jpg" becomes "*.[jJ][pP][gG]" so "IMG_1.JPG" is offered too.
std::string case_insensitive_pattern(const std::string& extension) {
    // For example, "mp4" gives "*.[mM][pP]4": digits are copied unchanged.
    std::string pattern = "*.";
    for (char c : extension) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte) != 0) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(byte));
            pattern += static_cast<char>(std::toupper(byte));
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

DialogChoice chosen_path(GtkFileChooser* chooser) {
    GCharPtr name(gtk_file_chooser_get_filename(chooser));
    if (!name) return std::nullopt;
    // File names are bytes; the page gets UTF-8 with U+FFFD in place of anything else.
    GCharPtr valid(g_utf8_make_valid(name.get(), -1));
    return std::string(valid.get());
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) noexcept {
    // Ownership is taken first, so the DialogRun is freed even when done throws.
    std::unique_ptr<DialogRun> run(static_cast<DialogRun*>(data));
    try {
        DialogChoice choice;
        if (response == GTK_RESPONSE_ACCEPT)
            choice = run->preset ? run->preset_choice : chosen_path(GTK_FILE_CHOOSER(dialog));
        run->done(std::move(choice));
    } catch (...) {
        // The bridge's own wrapper answers the page if `done` never ran; nothing may escape into GTK.
    }
    // Releases the reference that gtk_file_chooser_native_new returned, ending the dialog after
    // its response.
    g_object_unref(dialog);
}

}  // namespace

void open_file_dialog(GtkWindow* parent, const OpenDialogOptions& options, DialogDone done) {
    const auto action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title ? options.title->c_str() : nullptr, parent, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Filters are added only for the file picker; in folder mode they are left out.
    if (!options.directory) {
        for (const auto& filter : options.filters) {
            GtkFileFilter* gtk_filter = gtk_file_filter_new();  // floating; the chooser takes it
            gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
            for (const auto& extension : filter.extensions)
                gtk_file_filter_add_pattern(gtk_filter, case_insensitive_pattern(extension).c_str());
            gtk_file_chooser_add_filter(chooser, gtk_filter);
        }
    }

    auto run = std::make_unique<DialogRun>();
    run->done = std::move(done);
#ifdef KAVLO_TEST_BUILD
    if (!preset_answers().empty()) {
        run->preset = true;
        run->preset_choice = std::move(preset_answers().front());
        preset_answers().pop_front();
    }
#endif
    const bool preset = run->preset;
    // A preset with no path is delivered as a cancel.
    const bool accept = preset && run->preset_choice.has_value();
    // Ownership of the DialogRun passes to the signal handler, which deletes it in on_response.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), run.release());
    if (!preset) {
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        return;
    }
    // The preset answer arrives like a person's click: later, from the main loop, through the same response.
    struct Click {
        GtkNativeDialog* dialog;
        gint response;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto* click = static_cast<Click*>(data);
            g_signal_emit_by_name(click->dialog, "response", click->response);
            return G_SOURCE_REMOVE;
        },
        new Click{GTK_NATIVE_DIALOG(dialog), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL},
        [](gpointer data) { delete static_cast<Click*>(data); });
}

#ifdef KAVLO_TEST_BUILD
void preset_dialog_answer(DialogChoice choice) { preset_answers().push_back(std::move(choice)); }
#endif

}  // namespace kavlo::platform::linux_shell
