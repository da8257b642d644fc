/*
 * Answers host queries: a JSON record fixed at build time, and the lookup from page keys to
 * addresses under the configured site. open_external_page hands the address to an opener program
 * and waits for it to exit. The opener's name is shared across the process and guarded by a mutex,
 * so it can be changed while pages are opening; each open reads it once.
 */
#include "host_commands.h"

#include <array>
#include <cerrno>
#include <mutex>
#include <utility>

#include <spawn.h>
#include <sys/wait.h>

#include "file_io.h"
#include "velmora/build_config.h"

extern char **environ;

namespace velmora {
namespace {

struct Page {
    std::string_view key;
    std::string_view path;
};

// The keys are looked up linearly, and the first match wins.
constexpr std::array<Page, 4> pages{{
    {"product", "/velmora"},
    {"privacy", "/velmora/privacy"},
    {"terms", "/velmora/terms"},
    {"support", "/contact"},
}};

std::mutex opener_mutex;
std::string opener_program = "xdg-open";

std::string current_opener() {
    std::lock_guard lock(opener_mutex);
    return opener_program;
}

// Runs `program address` and waits for it; its exit status, or an OS failure.
Result<int> run_opener(const std::string &program, const std::string &address) {
    // The argv array needs mutable char pointers, hence the local copies. posix_spawnp searches
    // PATH and returns an error number rather than setting errno.
    std::string program_arg = program, address_arg = address;
    char *argv[] = {program_arg.data(), address_arg.data(), nullptr};
    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (spawned != 0) return Failure{os_error_text(spawned)};
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Failure{os_error_text(errno)};
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by a signal yields -1. Like any nonzero status, the caller reports it as the
    // browser failing to open.
    return -1;
}

} // namespace

std::string application_info() {
    return "{\"version\":\"" + std::string(build::version) +
           "\",\"platform\":\"linux\",\"releaseChannel\":\"production\","
           "\"distributionChannel\":\"direct-linux\",\"updaterReady\":false}";
}

std::optional<std::string> external_page_address(std::string_view page) {
    for (const auto &entry : pages)
        if (entry.key == page) return std::string(build::site_url) + std::string(entry.path);
    return std::nullopt;
}

Result<std::string> open_external_page(std::string_view page) {
    auto address = external_page_address(page);
    if (!address) return Failure{std::string(unknown_page_text)};
    auto status = run_opener(current_opener(), *address);
    if (!status) return status.failure();
    if (*status != 0) return Failure{std::string(browser_failed_text)};
    // The JSON text "null" is the success answer.
    return std::string("null");
}

void set_external_page_opener(std::string program) {
    std::lock_guard lock(opener_mutex);
    opener_program = std::move(program);
}

} // namespace velmora
