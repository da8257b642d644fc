/*
 * Wraps POSIX file calls in Status and Result values that carry the system's error text. A durable
 * replacement always follows one path: a temporary file is created exclusively, written in full,
 * fsynced and closed, then renamed over the target, and finally the target's directory is fsynced.
 * TemporaryFilesWriter feeds the same temporaries from a queue that a background thread drains.
 * When no thread can be started, it writes on the caller's thread instead, and its outcomes are
 * complete only after finish(). Reading rejects text that is not UTF-8, and the validator and the
 * lossy converter share one sequence-length check.
 */
#include "file_io.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

// The default argument reads errno at the call, so this must run right after the failing system
// call, before anything else can overwrite errno.
Failure os_failure(int error_number = errno) { return Failure{os_error_text(error_number)}; }

// Closes on every path; close() errors of a file being written are reported.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    // The destructor discards close()'s result. A writer that must see close errors calls close()
    // first, which sets fd_ to -1 so the destructor then does nothing.
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Marks the descriptor as released before closing it, so it is never closed twice. Returns 0
    // or the errno from close.
    int close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Loops because write may accept fewer bytes than asked, and each pass drops what was taken. For
// example, 100 bytes accepted as 60 and then 40 take two passes. Returns 0, or the errno of the
// first failure other than EINTR.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// A fresh temporary file: whatever lies at `path` (a file a killed save left, or
// a link planted there) is removed, never written through.
int create_temporary(const std::filesystem::path &path) {
    (void)::unlink(path.c_str());
    // O_EXCL with O_NOFOLLOW makes the open fail rather than reuse anything recreated at the path
    // after the unlink. The mode 0666 is reduced by the umask.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// fsync comes before close so the data is on disk before any rename. close is checked here rather
// than left to the destructor, so its error reaches the caller. Any failure leaves the temporary
// in place.
Status write_and_flush(Fd &fd, std::string_view bytes) {
    if (int err = write_all(fd.get(), bytes)) return os_failure(err);
    if (::fsync(fd.get()) != 0) return os_failure();
    if (int err = fd.close()) return os_failure(err);
    return success();
}

Status flush_directory(const std::filesystem::path &dir) {
    // An empty parent path, as for a bare file name, means the current directory. Syncing the
    // directory is what makes the rename itself durable.
    Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return os_failure();
    // Some file systems cannot flush a directory; the rename stands all the same.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return os_failure();
    return success();
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 if there is none.
size_t utf8_sequence_length(std::string_view s) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    // continuation checks the bounds, so a sequence cut off by the end of the input yields 0.
    auto continuation = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
    unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 could
    // only encode beyond U+10FFFF. Both reach the final return 0.
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0; // overlong
        if (lead == 0xED && byte(1) > 0x9F) return 0; // surrogates
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0; // overlong
        if (lead == 0xF4 && byte(1) > 0x8F) return 0; // beyond U+10FFFF
        return 4;
    }
    return 0;
}

// How many bytes one U+FFFD stands for: the lead byte and the continuation
// bytes that could still have belonged to a valid sequence.
size_t invalid_prefix_length(std::string_view s) {
    // Precondition: s is not empty. Both callers pass the remainder of a non-empty input.
    unsigned char lead = static_cast<unsigned char>(s[0]);
    size_t needed = lead >= 0xF0 && lead <= 0xF4   ? 4
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                                                   : 1;
    size_t n = 1;
    while (n < needed && n < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[n]);
        unsigned char low = 0x80, high = 0xBF;
        // The second-byte limits mirror the checks in utf8_sequence_length, so the prefix stops
        // where no valid sequence could continue. For example, E2 82 'A' consumes 2 bytes for one
        // U+FFFD. E0 80 consumes only E0, because 0x80 is below 0xA0, and 80 then gets its own
        // U+FFFD.
        if (n == 1) {
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        if (c < low || c > high) break;
        ++n;
    }
    return n;
}

} // namespace

// generic_category maps an errno value to the same text as strerror.
std::string os_error_text(int error_number) { return std::generic_category().message(error_number); }

std::filesystem::path temporary_path(const std::filesystem::path &target) {
    std::filesystem::path temporary = target;
    // replace_extension swaps the last extension, so "notes.json" becomes "notes.tmp" and "notes"
    // becomes "notes.tmp". Targets that differ only in their extension therefore share one
    // temporary.
    return temporary.replace_extension("tmp");
}

Status write_temporary(const std::filesystem::path &target, std::string_view bytes) {
    Fd fd(create_temporary(temporary_path(target)));
    if (!fd.valid()) return os_failure();
    return write_and_flush(fd, bytes);
}

// Precondition: write_temporary succeeded for this same target. The rename replaces the target in
// one step, and then the directory is flushed.
Status move_into_place(const std::filesystem::path &target) {
    if (::rename(temporary_path(target).c_str(), target.c_str()) != 0) return os_failure();
    return flush_directory(target.parent_path());
}

Status write_atomic(const std::filesystem::path &target, std::string_view bytes) {
    if (Status written = write_temporary(target, bytes); !written) return written;
    return move_into_place(target);
}

TemporaryFilesWriter::TemporaryFilesWriter(std::vector<std::filesystem::path> targets)
    : targets_(std::move(targets)), fds_(targets_.size(), -1), outcomes_(targets_.size(), success()) {
    try {
        // run() opens the files on the new thread. If std::thread throws, the files are opened
        // here instead, and the non-joinable thread_ is the flag that add() and finish() test.
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error &) {
        open_files(); // no thread to be had: add() writes on the caller's thread
    }
}

TemporaryFilesWriter::~TemporaryFilesWriter() {
    // Ensures the thread is joined and the files closed. Destroying a joinable std::thread would
    // otherwise terminate the program.
    if (!finished_) (void)finish();
}

void TemporaryFilesWriter::add(std::shared_ptr<const std::string> chunk) {
    // Without a thread, the chunk is written synchronously. Otherwise only the shared pointer is
    // queued, under the lock, and run() is woken.
    if (!thread_.joinable()) return write_chunk(*chunk);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(chunk));
    }
    changed_.notify_one();
}

std::vector<Status> TemporaryFilesWriter::finish() {
    // finished_ makes the destructor skip a second finish().
    finished_ = true;
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            // closed_ is set under the mutex so that run()'s wait predicate cannot miss it. join
            // then waits until the queue is drained and the files are flushed. Only after that is
            // outcomes_ read.
            closed_ = true;
        }
        changed_.notify_one();
        thread_.join();
    } else {
        flush_files();
    }
    return outcomes_;
}

void TemporaryFilesWriter::run() {
    // The files are opened before any chunk is taken, so chunks added early simply wait in the
    // queue.
    open_files();
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || !queue_.empty(); });
        // The loop ends only when the queue is empty. A closed_ flag seen while chunks remain
        // still lets them be written first.
        if (queue_.empty()) break;
        std::shared_ptr<const std::string> chunk = std::move(queue_.front());
        queue_.pop_front();
        // The lock is released before writing, so add() is never blocked by disk I/O.
        lock.unlock();
        write_chunk(*chunk);
    }
    flush_files();
}

void TemporaryFilesWriter::open_files() {
    for (size_t i = 0; i < targets_.size(); ++i) {
        fds_[i] = create_temporary(temporary_path(targets_[i]));
        // A failed open records errno's text and leaves fds_[i] negative. write_chunk then skips
        // the target because its outcome is already a failure.
        if (fds_[i] < 0) outcomes_[i] = os_failure();
    }
}

void TemporaryFilesWriter::write_chunk(const std::string &chunk) {
    for (size_t i = 0; i < fds_.size(); ++i) {
        // One target's error stops writes to that target only; the others go on.
        if (!outcomes_[i]) continue;
        if (int err = write_all(fds_[i], chunk)) outcomes_[i] = os_failure(err);
    }
}

void TemporaryFilesWriter::flush_files() {
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i] < 0) continue;
        // fsync runs only for targets still succeeding, but every open descriptor is closed. A
        // close error does not replace an earlier failure, and resetting fds_ to -1 makes a second
        // call do nothing.
        if (outcomes_[i] && ::fsync(fds_[i]) != 0) outcomes_[i] = os_failure();
        if (::close(fds_[i]) != 0 && outcomes_[i]) outcomes_[i] = os_failure();
        fds_[i] = -1;
    }
    flush_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Status replace_file(const std::filesystem::path &path, std::string_view bytes) {
    // A link chosen in the dialog stands for the file it points to: that file is replaced.
    std::error_code error;
    std::filesystem::path target = std::filesystem::is_symlink(path, error)
                                       ? std::filesystem::weakly_canonical(path, error)
                                       : path;
    // If either filesystem call reported an error, the path as given is used.
    if (error) target = path;
    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0;
    // A hidden name of its own beside the target, so that no other file is touched.
    std::filesystem::path temporary =
        target.parent_path() / std::string(".").append(target.filename().string()).append(".").append(random_hex(8)).append(".tmp");
    Fd fd(create_temporary(temporary));
    if (!fd.valid()) return os_failure();
    // A replaced file keeps its permissions; a new one gets the usual 0666 less the umask.
    if (exists) (void)::fchmod(fd.get(), existing.st_mode & 07777);
    Status written = write_and_flush(fd, bytes);
    // The rename happens only after the data is flushed and closed. A failure at either step
    // removes the temporary below.
    if (written && ::rename(temporary.c_str(), target.c_str()) != 0) written = os_failure();
    if (!written) {
        (void)::unlink(temporary.c_str());
        return written;
    }
    // By this point the new content is already in place, so a failed directory flush is reported
    // even though the file was replaced.
    return flush_directory(target.parent_path());
}

Result<std::string> read_utf8_file(const std::filesystem::path &path, FileKind kind) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer that never comes.
    int flags = O_RDONLY | O_CLOEXEC | (kind == FileKind::regular_only ? O_NOFOLLOW | O_NONBLOCK : 0);
    Fd fd(::open(path.c_str(), flags));
    // With O_NOFOLLOW, ELOOP means the last path component is a symbolic link, which is reported
    // as "not a regular file".
    if (!fd.valid()) return errno == ELOOP && kind == FileKind::regular_only ? Failure{std::string(not_regular_text)}
                                                                              : os_failure();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return os_failure();
    // Directories are refused in both modes.
    if (S_ISDIR(info.st_mode)) return os_failure(EISDIR);
    if (kind == FileKind::regular_only && !S_ISREG(info.st_mode)) return Failure{std::string(not_regular_text)};
    std::string content;
    // st_size is only a capacity hint. Reading continues until read returns 0, so content beyond
    // or short of st_size is still read exactly.
    content.reserve(static_cast<size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure();
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    if (!is_valid_utf8(content)) return Failure{std::string(not_utf8_text)};
    return content;
}

bool is_plain_file(const std::filesystem::path &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string random_hex(size_t bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    unsigned char byte = 0;
    for (size_t i = 0; i < bytes; ++i) {
        // Each call asks for one byte and is repeated until it delivers one.
        while (::getrandom(&byte, 1, 0) != 1) {
        }
        // High nibble first, so the byte 0x3C becomes "3c". The output holds 2 × bytes characters.
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

Status make_directories(const std::filesystem::path &path) {
    std::error_code error;
    // A directory that already exists is not an error.
    std::filesystem::create_directories(path, error);
    if (error) return Failure{error.message()};
    return success();
}

Result<std::vector<std::string>> list_directory(const std::filesystem::path &dir, bool fail_on_unreadable) {
    DIR *listing = ::opendir(dir.c_str());
    if (!listing) return os_failure();
    std::vector<std::string> names;
    int error = 0;
    for (;;) {
        // readdir returns null both at the end of the directory and on error. Clearing errno first
        // is what tells the two apart.
        errno = 0;
        dirent *entry = ::readdir(listing);
        if (!entry) {
            error = errno;
            break;
        }
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    // When not failing, the names read before the error are returned. closedir's result is not
    // checked.
    if (error != 0 && fail_on_unreadable) return os_failure(error);
    return names;
}

bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        // Plain ASCII runs are by far the most common; skip them eight at a time.
        while (i + 8 <= bytes.size()) {
            uint64_t chunk;
            // memcpy allows an unaligned 8-byte load. The mask tests the high bit of each of the
            // eight bytes, and on a hit the loop checks one sequence from i before trying the fast
            // path again.
            std::memcpy(&chunk, bytes.data() + i, 8);
            if (chunk & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= bytes.size()) break;
        size_t n = utf8_sequence_length(bytes.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // The reserve is only a hint, since one invalid byte grows to three. For example, "A\xFFB"
    // becomes 'A', U+FFFD and 'B', which is 5 bytes.
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        std::string_view rest = bytes.substr(i);
        if (size_t n = utf8_sequence_length(rest)) {
            out.append(rest.data(), n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += invalid_prefix_length(rest);
        }
    }
    return out;
}

} // namespace velmora
