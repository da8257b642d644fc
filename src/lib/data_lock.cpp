#include "data_lock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_io.h"

namespace velmora {
namespace {

constexpr auto poll_interval = std::chrono::milliseconds(50);

std::string read_holder(int fd) {
    char text[512];
    ssize_t size = ::pread(fd, text, sizeof text - 1, 0);
    if (size <= 0) return {};
    std::string line(text, static_cast<size_t>(size));
    return line.substr(0, line.find('\n'));
}

void write_holder(int fd, std::string_view holder) {
    std::string line = std::string(holder) + "\n";
    // Best effort: the lock itself is what keeps a second host out; the line only says who holds it.
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, line.data(), line.size(), 0);
}

// Why an existing lock file is unfit; empty when it is a plain file of this user.
std::string unfit_reason(const struct stat &info) {
    std::string name(data_lock_file_name);
    if (S_ISLNK(info.st_mode)) return name + " is a symbolic link, not a file of its own";
    if (S_ISDIR(info.st_mode)) return name + " is a directory, not a file";
    if (!S_ISREG(info.st_mode)) return name + " is not a plain file";
    // Another user's file may be shared with that user's own window, which this lock would not meet.
    if (info.st_uid != ::geteuid()) return name + " belongs to another user";
    return {};
}

} // namespace

DataLock &DataLock::operator=(DataLock &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

DataLock::~DataLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string data_lock_failure_text(const std::filesystem::path &data_dir, std::string_view reason) {
    return "The data folder " + data_dir.string() + " cannot be locked: " + std::string(reason) + ".";
}

DataLockAttempt lock_data_directory(const std::filesystem::path &data_dir, std::string_view holder_line,
                                    int command_wait_ms) {
    DataLockAttempt attempt;
    auto fail = [&](std::string_view reason) {
        attempt.outcome = DataLockAttempt::Outcome::failed;
        attempt.error = data_lock_failure_text(data_dir, reason);
        return std::move(attempt);
    };
    if (Status made = make_directories(data_dir); !made) return fail(made.error());
    // Close-on-exec: the web processes must not inherit the lock and keep it past a crash.
    // No following links: the lock must be a file of this directory, not one elsewhere.
    // Looked at first only to say plainly what is wrong; the checks after opening decide.
    const std::filesystem::path path = data_dir / data_lock_file_name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0)
        if (std::string reason = unfit_reason(info); !reason.empty()) return fail(reason);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return fail(os_error_text(errno));
    DataLock file(fd);
    if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
    if (std::string reason = unfit_reason(info); !reason.empty()) return fail(reason);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(command_wait_ms);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            write_holder(fd, holder_line);
            attempt.outcome = DataLockAttempt::Outcome::taken;
            attempt.lock = std::move(file);
            return attempt;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return fail(os_error_text(errno));
        attempt.holder = read_holder(fd);
        if (attempt.holder != command_holder || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(poll_interval);
    }
    attempt.outcome = DataLockAttempt::Outcome::held_elsewhere;
    return attempt;
}

} // namespace velmora
