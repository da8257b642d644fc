/*
 * Keeps one running instance per data directory. claim_data_directory locks the data directory and
 * records a datagram socket path named from a hash of that directory. The start that takes the
 * lock calls answer_later_starts to listen there and present its window. A start that finds the
 * lock held calls hand_over_to_open_window, which sends "present <timestamp>" to that socket. Any
 * other lock failure goes to refuse_start.
 */
#include "single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "data_dir.h"
#include "data_lock.h"

namespace velmora::shell {
namespace {

constexpr const char *kAlreadyOpen = "Velmora Business is already open.";
constexpr const char *kSwitchToIt = "Switch to the open window to carry on working.";
constexpr const char *kPresentRequest = "present ";
constexpr std::size_t kHashLength = 12;

constexpr int kRefusedStart = 1;

// Where this instance listens for later starts: "<runtime dir>/<app id>-<hash of
// the data directory>.sock".
std::string request_socket_path(std::string_view app_id, const std::filesystem::path &data_dir)
{
    // Spellings of the same directory (symbolic links, "..", a trailing "/") share one name.
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(data_dir, error);
    // When the path cannot be resolved, its lexically normal form is used, which folds "." and
    // ".." but not symbolic links.
    std::string key = error ? data_dir.lexically_normal().string() : resolved.string();

    gchar *hash = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), -1);
    // Only the first kHashLength hex characters of the SHA-256 digest go into the name.
    std::string name = std::string(app_id) + "-" + std::string(hash, kHashLength) + ".sock";
    g_free(hash);
    const char *runtime_dir = g_get_user_runtime_dir();
    g_mkdir_with_parents(runtime_dir, 0700);
    return (std::filesystem::path(runtime_dir) / name).string();
}

std::optional<sockaddr_un> socket_address(const std::string &path)
{
    sockaddr_un address{};
    // sun_path must hold the path and its NUL, so a path too long gets no address, and then no
    // socket is bound or sent to.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

gboolean on_present_request(gint fd, GIOCondition, gpointer data)
{
    auto *window = static_cast<GtkWindow *>(data);
    char message[64];
    ssize_t size;
    // The socket is non-blocking, so the loop drains every queued datagram and stops when recv
    // fails with nothing left. One byte is kept for the NUL, and longer datagrams are cut to 63
    // bytes.
    while ((size = ::recv(fd, message, sizeof message - 1, 0)) >= 0) {
        message[size] = '\0';
        std::size_t prefix = std::strlen(kPresentRequest);
        if (std::strncmp(message, kPresentRequest, prefix) != 0)
            continue;
        // Text that does not parse gives 0, which is GDK_CURRENT_TIME.
        auto timestamp = static_cast<guint32>(g_ascii_strtoull(message + prefix, nullptr, 10));
        gtk_window_present_with_time(window, timestamp);
    }
    return G_SOURCE_CONTINUE;
}

void stop_answering(GtkWidget *, gpointer source)
{
    // Removes the watch when the window is destroyed, so no callback reaches a destroyed window.
    g_source_remove(GPOINTER_TO_UINT(source));
}

// The timestamp of the user's click lets the window manager give the open window focus.
void send_present_request(const InstanceClaim &claim, guint32 timestamp)
{
    auto address = socket_address(claim.request_socket);
    if (!address)
        return;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // A timestamp of 12345 sends "present 12345"; MSG_DONTWAIT keeps a full queue from blocking
    // the start.
    std::string message = kPresentRequest + std::to_string(timestamp);
    // Best effort: an open window that cannot be reached still holds the data.
    (void)::sendto(fd, message.data(), message.size(), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr *>(&*address), sizeof *address);
    ::close(fd);
}

// Stores the time of the event that dismissed the dialog; it becomes the present request's
// timestamp.
void remember_event_time(GtkDialog *, gint, gpointer data)
{
    *static_cast<guint32 *>(data) = gtk_get_current_event_time();
}

guint32 show_already_open_dialog()
{
    GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", kAlreadyOpen);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", kSwitchToIt);
    gtk_window_set_title(GTK_WINDOW(dialog), g_get_application_name());
    guint32 dismissed_at = GDK_CURRENT_TIME;
    g_signal_connect(dialog, "response", G_CALLBACK(remember_event_time), &dismissed_at);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return dismissed_at;
}

} // namespace

// When user_data_dir fails there is no socket path, only failure text. A taken lock is kept for
// the process's life, and the start answers with its own derived socket.
InstanceClaim claim_data_directory(std::string_view app_id)
{
    auto base = user_data_dir();
    if (!base)
        return {false, {}, data_lock_failure_text(std::string(app_id), base.error())};
    const std::filesystem::path data_dir = *base / std::string(app_id);
    std::string socket = request_socket_path(app_id, data_dir);
    // The lock lies in the data directory itself: any two starts on the same data
    // meet there, whatever their runtime directories or machines. The lock file holds
    // the open instance's socket path, so that a later start finds it whatever
    // runtime directory that start sees.
    DataLockAttempt attempt = lock_data_directory(data_dir, socket);
    switch (attempt.outcome) {
    case DataLockAttempt::Outcome::taken:
        attempt.lock.keep_for_process();
        return {false, socket, {}};
    case DataLockAttempt::Outcome::held_elsewhere:
        // The holder's recorded path is preferred because its runtime directory may differ; an
        // empty record or command_holder falls back to this start's own path.
        return {true, attempt.holder.empty() || attempt.holder == command_holder ? socket : attempt.holder, {}};
    case DataLockAttempt::Outcome::failed:
        break;
    }
    return {false, socket, attempt.error};
}

int refuse_start(const InstanceClaim &claim, bool has_display)
{
    // The reason always goes to standard error; with a display a modal dialog also shows it before
    // returning.
    std::fprintf(stderr, "%s\n", claim.failure.c_str());
    if (has_display) {
        GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                                   "%s", claim.failure.c_str());
        gtk_message_dialog_format_secondary_text(
            GTK_MESSAGE_DIALOG(dialog), "%s",
            "Velmora Business does not start without it, so that no second window can save over this one.");
        gtk_window_set_title(GTK_WINDOW(dialog), g_get_application_name());
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
    }
    return kRefusedStart;
}

void answer_later_starts(const InstanceClaim &claim, GtkWindow *window)
{
    // Listening is best effort: without an address, socket or bind, the window still opens but
    // later starts go unanswered.
    auto address = socket_address(claim.request_socket);
    if (!address)
        return;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    // Holding the lock, any socket file left there belongs to an instance that has ended.
    ::unlink(claim.request_socket.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0) {
        ::close(fd);
        return;
    }
    guint source = g_unix_fd_add(fd, G_IO_IN, on_present_request, window);
    g_signal_connect(window, "destroy", G_CALLBACK(stop_answering), GUINT_TO_POINTER(source));
}

// Without a display the request carries GDK_CURRENT_TIME. With one, it is sent only after the
// dialog is dismissed, carrying that event's time.
int hand_over_to_open_window(const InstanceClaim &claim, bool has_display)
{
    if (!has_display) {
        send_present_request(claim, GDK_CURRENT_TIME);
        std::fprintf(stderr, "%s\n", kAlreadyOpen);
        return 1;
    }
    send_present_request(claim, show_already_open_dialog());
    return 0;
}

} // namespace velmora::shell
