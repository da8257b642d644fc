// File operations with the operating system's own error texts.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "result.h"

namespace velmora {

// The operating system's description of an errno value, e.g. "Permission denied".
std::string os_error_text(int error_number);

// Replaces `target` so that it holds either its old content or all of `bytes`,
// also across a power cut: the data reaches the disk before the rename, and the
// rename before this returns. The temporary file is `target` with the extension
// "tmp"; it is left behind if the rename fails.
Status write_atomic(const std::filesystem::path &target, std::string_view bytes);

// The two halves of write_atomic, for a caller that prepares the content early:
// write and flush the temporary file; then rename it onto `target` and flush
// the directory.
std::filesystem::path temporary_path(const std::filesystem::path &target);
Status write_temporary(const std::filesystem::path &target, std::string_view bytes);
Status move_into_place(const std::filesystem::path &target);

// Writes one text, arriving in chunks, to the temporaries of several targets
// (as write_temporary does) on a thread of its own, so that the text can be
// stored while it is still being made.
class TemporaryFilesWriter {
public:
    explicit TemporaryFilesWriter(std::vector<std::filesystem::path> targets);
    TemporaryFilesWriter(const TemporaryFilesWriter &) = delete;
    TemporaryFilesWriter &operator=(const TemporaryFilesWriter &) = delete;
    ~TemporaryFilesWriter();

    void add(std::shared_ptr<const std::string> chunk);
    // No more chunks: waits until all are written and flushed. One outcome per
    // target, in the order given.
    std::vector<Status> finish();
    // Time spent in the flushes, in seconds; known after finish().
    double flush_seconds() const { return flush_seconds_; }

private:
    void open_files();
    void write_chunk(const std::string &chunk);
    void flush_files();
    void run();

    std::vector<std::filesystem::path> targets_;
    std::vector<int> fds_;
    std::vector<Status> outcomes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool closed_ = false;
    bool finished_ = false;
    double flush_seconds_ = 0;
    std::thread thread_;
};

// Replaces the file at `path` (or the file a link there points to) with `bytes`
// through a temporary file beside it, so that a failure part-way leaves the old
// file whole. The temporary is removed when anything fails.
Status replace_file(const std::filesystem::path &path, std::string_view bytes);

// regular_only: no symbolic link is followed and anything but a plain file (a
// FIFO, a device) is refused without being waited on.
enum class FileKind { any, regular_only };

// The whole file, which must be valid UTF-8.
Result<std::string> read_utf8_file(const std::filesystem::path &path, FileKind kind = FileKind::any);

// Whether `path` itself (not what a link there points to) is a plain file.
bool is_plain_file(const std::filesystem::path &path);

// `bytes` random bytes as lower-case hexadecimal digits.
std::string random_hex(size_t bytes);

// Creates the directory and its missing parents (0777 less the umask).
Status make_directories(const std::filesystem::path &path);

// The names in a directory other than "." and "..". An entry that cannot be
// read ends the listing: with its error text when `fail_on_unreadable`,
// otherwise with the names read so far.
Result<std::vector<std::string>> list_directory(const std::filesystem::path &dir, bool fail_on_unreadable);

bool is_valid_utf8(std::string_view bytes);

// Bytes that are not valid UTF-8 become U+FFFD, one per maximal invalid sequence.
std::string utf8_lossy(std::string_view bytes);

inline constexpr std::string_view not_utf8_text = "The file is not valid UTF-8 text";
inline constexpr std::string_view not_regular_text = "The file is not a regular file";

} // namespace velmora
