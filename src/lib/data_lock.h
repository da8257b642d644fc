// The lock on a data directory ("velmora.lock" in it): the window holds it for its whole
// life, velmora-command for the length of a command that changes the stored files, so
// two hosts never save over each other. Any failure to take it is a refusal: running
// without it would let two hosts write the same files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view data_lock_file_name = "velmora.lock";
// What velmora-command writes into the lock file while it holds it; the window writes
// the address it listens on.
inline constexpr std::string_view command_holder = "velmora-command";

// A held lock; the kernel lets go of it when the descriptor closes or the process ends.
class DataLock {
public:
    DataLock() = default;
    explicit DataLock(int fd) : fd_(fd) {}
    DataLock(DataLock &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    DataLock &operator=(DataLock &&other) noexcept;
    DataLock(const DataLock &) = delete;
    DataLock &operator=(const DataLock &) = delete;
    ~DataLock();

    bool held() const { return fd_ >= 0; }
    // Keeps the lock until the process ends, whatever becomes of this object.
    void keep_for_process() { fd_ = -1; }

private:
    int fd_ = -1;
};

struct DataLockAttempt {
    enum class Outcome { taken, held_elsewhere, failed };
    Outcome outcome = Outcome::failed;
    DataLock lock;      // when taken
    std::string holder; // when held elsewhere: the first line the holder wrote
    std::string error;  // when failed: "The data folder … cannot be locked: …"
};

// Creates `data_dir` when missing and takes the lock without waiting, writing
// `holder_line` into the file for whoever meets it next. A lock held by a
// velmora-command run is waited for (commands are short), up to `command_wait_ms`.
DataLockAttempt lock_data_directory(const std::filesystem::path &data_dir, std::string_view holder_line,
                                    int command_wait_ms = 60000);

// The refusal for a lock that cannot be taken at all.
std::string data_lock_failure_text(const std::filesystem::path &data_dir, std::string_view reason);

} // namespace velmora
