#include "database_log.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

// The SQLite file formats' fixed places (its documented database and log formats).
constexpr uint32_t log_magic = 0x377f0682; // the low bit says the checksums' byte order
constexpr uint32_t log_version = 3007000;
constexpr size_t log_header_size = 32;
constexpr size_t frame_header_size = 24;
constexpr size_t database_header_size = 100;
constexpr size_t page_size_at = 16;
constexpr size_t change_counter_at = 24;
constexpr size_t application_id_at = 68;

uint32_t big_endian(const unsigned char *bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

uint32_t little_endian(const unsigned char *bytes) {
    return uint32_t{bytes[3]} << 24 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[1]} << 8 | uint32_t{bytes[0]};
}

// The log's running checksum over `size` bytes (a multiple of 8).
struct Checksum {
    bool big_endian_words;
    uint32_t first = 0, second = 0;
    void add(const unsigned char *bytes, size_t size) {
        for (size_t at = 0; at < size; at += 8) {
            uint32_t a = big_endian_words ? big_endian(bytes + at) : little_endian(bytes + at);
            uint32_t b = big_endian_words ? big_endian(bytes + at + 4) : little_endian(bytes + at + 4);
            first += a + second;
            second += b + first;
        }
    }
    bool matches(const unsigned char *stored) const {
        return big_endian(stored) == first && big_endian(stored + 4) == second;
    }
};

class File {
public:
    explicit File(const std::filesystem::path &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    bool is_open() const { return fd_ >= 0; }
    bool read_at(unsigned char *into, size_t size, off_t offset) const {
        size_t done = 0;
        while (done < size) {
            ssize_t got = ::pread(fd_, into + done, size - done, offset + static_cast<off_t>(done));
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }
    std::optional<struct stat> status() const {
        struct stat info {};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0) return std::nullopt;
        return info;
    }

private:
    int fd_;
};

// What a page-1 image says about the database it belongs to.
struct FirstPage {
    uint32_t change_counter;
    uint32_t application_id;
};

struct LogContents {
    uint32_t page_size = 0;
    uint32_t salts[2] = {0, 0};
    bool committed = false;                // at least one committed transaction
    std::vector<FirstPage> first_pages;    // committed images of page 1, in order
};

// Reads the log as SQLite would recover it: frames whose salts match the header and
// whose running checksum holds, up to the first that does not; only frames up to the
// last commit count.
std::optional<LogContents> read_log(const File &log, uint64_t size) {
    std::array<unsigned char, log_header_size> header{};
    if (size < log_header_size || !log.read_at(header.data(), header.size(), 0)) return std::nullopt;
    uint32_t magic = big_endian(header.data());
    if ((magic & ~1u) != log_magic || big_endian(header.data() + 4) != log_version) return std::nullopt;
    LogContents contents;
    contents.page_size = big_endian(header.data() + 8);
    if (contents.page_size < 512 || contents.page_size > 65536 || (contents.page_size & (contents.page_size - 1)))
        return std::nullopt;
    Checksum sum{(magic & 1) != 0};
    sum.add(header.data(), 24);
    if (!sum.matches(header.data() + 24)) return std::nullopt;
    contents.salts[0] = big_endian(header.data() + 16);
    contents.salts[1] = big_endian(header.data() + 20);

    std::vector<unsigned char> frame(frame_header_size + contents.page_size);
    std::vector<FirstPage> pending;
    for (uint64_t at = log_header_size; at + frame.size() <= size; at += frame.size()) {
        if (!log.read_at(frame.data(), frame.size(), static_cast<off_t>(at))) break;
        uint32_t page = big_endian(frame.data());
        if (page == 0 || std::memcmp(frame.data() + 8, header.data() + 16, 8) != 0) break;
        sum.add(frame.data(), 8);
        sum.add(frame.data() + frame_header_size, contents.page_size);
        if (!sum.matches(frame.data() + 16)) break;
        if (page == 1) {
            const unsigned char *image = frame.data() + frame_header_size;
            pending.push_back({big_endian(image + change_counter_at), big_endian(image + application_id_at)});
        }
        if (big_endian(frame.data() + 4) != 0) { // a commit frame: what came before it counts
            contents.committed = true;
            contents.first_pages.insert(contents.first_pages.end(), pending.begin(), pending.end());
            pending.clear();
        }
    }
    return contents;
}

// Logs already found to be a database's own in this process (device, inode of the
// database, the log's salts): a log keeps its salts until it starts afresh, so the
// frames this process adds are not read again at each opening.
std::mutex known_mutex;
std::set<std::tuple<dev_t, ino_t, uint32_t, uint32_t>> known_own;


// The log's owner record, "<database>-wal-owner": which logs the database has begun
// (the salts of the current one and of the one before) and the database file as it was
// when each began (modification time and size). It is written before a log's header,
// so a crash at any moment leaves a log it names. Until a checkpoint copies the log into
// it, the database file stays exactly as it was when the log began.
struct LogStart {
    uint32_t salts[2] = {0, 0};
    int64_t modified_ns = 0;
    int64_t size = 0;
};
struct OwnerRecord {
    LogStart logs[2]; // [0] the current log, [1] the one before
};
constexpr size_t log_start_size = 24;

void put_big_endian(unsigned char *into, uint32_t value) {
    into[0] = static_cast<unsigned char>(value >> 24);
    into[1] = static_cast<unsigned char>(value >> 16);
    into[2] = static_cast<unsigned char>(value >> 8);
    into[3] = static_cast<unsigned char>(value);
}

std::optional<OwnerRecord> read_owner(const std::filesystem::path &database) {
    File file(log_owner_path(database));
    std::array<unsigned char, 2 * log_start_size> bytes{};
    if (!file.is_open() || !file.read_at(bytes.data(), bytes.size(), 0)) return std::nullopt;
    OwnerRecord record;
    for (int i = 0; i < 2; ++i) {
        const unsigned char *at = bytes.data() + i * log_start_size;
        record.logs[i].salts[0] = big_endian(at);
        record.logs[i].salts[1] = big_endian(at + 4);
        record.logs[i].modified_ns = static_cast<int64_t>(uint64_t{big_endian(at + 8)} << 32 | big_endian(at + 12));
        record.logs[i].size = static_cast<int64_t>(uint64_t{big_endian(at + 16)} << 32 | big_endian(at + 20));
    }
    return record;
}

int64_t modified_ns(const struct stat &info) {
    return int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// Records a log about to begin with `header`; the record is on disk before the log is.
int record_log_start(const std::filesystem::path &database, const unsigned char *header) {
    OwnerRecord record = read_owner(database).value_or(OwnerRecord{});
    LogStart start{{big_endian(header + 16), big_endian(header + 20)}};
    if (record.logs[0].salts[0] == start.salts[0] && record.logs[0].salts[1] == start.salts[1]) return SQLITE_OK;
    struct stat info {};
    if (::stat(database.c_str(), &info) == 0) {
        start.modified_ns = modified_ns(info);
        start.size = info.st_size;
    }
    std::array<unsigned char, 2 * log_start_size> bytes{};
    for (int i = 0; i < 2; ++i) {
        const LogStart &log = i == 0 ? start : record.logs[0];
        unsigned char *at = bytes.data() + i * log_start_size;
        put_big_endian(at, log.salts[0]);
        put_big_endian(at + 4, log.salts[1]);
        put_big_endian(at + 8, static_cast<uint32_t>(static_cast<uint64_t>(log.modified_ns) >> 32));
        put_big_endian(at + 12, static_cast<uint32_t>(log.modified_ns));
        put_big_endian(at + 16, static_cast<uint32_t>(static_cast<uint64_t>(log.size) >> 32));
        put_big_endian(at + 20, static_cast<uint32_t>(log.size));
    }
    int fd = ::open(log_owner_path(database).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return SQLITE_IOERR_WRITE;
    bool written = ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
                   ::fdatasync(fd) == 0;
    ::close(fd);
    return written ? SQLITE_OK : SQLITE_IOERR_WRITE;
}

// A VFS over the system's own that forwards everything, and records each log's start
// (the write of its header) in the owner record first. Registered as the default, so
// every connection of the process writes its logs through it.
struct GuardedFile {
    sqlite3_file base;
    sqlite3_file *real;
    const char *log_name; // the log's path for a log file, else null
};

sqlite3_vfs *real_vfs = nullptr;

sqlite3_file *real_of(sqlite3_file *file) { return reinterpret_cast<GuardedFile *>(file)->real; }

int guarded_close(sqlite3_file *file) {
    sqlite3_file *real = real_of(file);
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int guarded_read(sqlite3_file *f, void *b, int n, sqlite3_int64 o) { return real_of(f)->pMethods->xRead(real_of(f), b, n, o); }
int guarded_write(sqlite3_file *file, const void *bytes, int size, sqlite3_int64 offset) {
    auto *guarded = reinterpret_cast<GuardedFile *>(file);
    if (guarded->log_name && offset == 0 && size >= static_cast<int>(log_header_size)) {
        std::string_view log(guarded->log_name);
        std::filesystem::path database(log.substr(0, log.size() - 4));
        if (int recorded = record_log_start(database, static_cast<const unsigned char *>(bytes)); recorded != SQLITE_OK)
            return recorded;
    }
    return guarded->real->pMethods->xWrite(guarded->real, bytes, size, offset);
}
int guarded_truncate(sqlite3_file *f, sqlite3_int64 s) { return real_of(f)->pMethods->xTruncate(real_of(f), s); }
int guarded_sync(sqlite3_file *f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); }
int guarded_file_size(sqlite3_file *f, sqlite3_int64 *s) { return real_of(f)->pMethods->xFileSize(real_of(f), s); }
int guarded_lock(sqlite3_file *f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); }
int guarded_unlock(sqlite3_file *f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); }
int guarded_check_reserved(sqlite3_file *f, int *r) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), r); }
int guarded_file_control(sqlite3_file *f, int op, void *a) { return real_of(f)->pMethods->xFileControl(real_of(f), op, a); }
int guarded_sector_size(sqlite3_file *f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int guarded_device(sqlite3_file *f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int guarded_shm_map(sqlite3_file *f, int page, int size, int extend, void volatile **p) {
    return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, p);
}
int guarded_shm_lock(sqlite3_file *f, int offset, int n, int flags) {
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void guarded_shm_barrier(sqlite3_file *f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int guarded_shm_unmap(sqlite3_file *f, int d) { return real_of(f)->pMethods->xShmUnmap(real_of(f), d); }
int guarded_fetch(sqlite3_file *f, sqlite3_int64 o, int n, void **p) { return real_of(f)->pMethods->xFetch(real_of(f), o, n, p); }
int guarded_unfetch(sqlite3_file *f, sqlite3_int64 o, void *p) { return real_of(f)->pMethods->xUnfetch(real_of(f), o, p); }

const sqlite3_io_methods guarded_methods = {
    3, guarded_close, guarded_read, guarded_write, guarded_truncate, guarded_sync, guarded_file_size,
    guarded_lock, guarded_unlock, guarded_check_reserved, guarded_file_control, guarded_sector_size,
    guarded_device, guarded_shm_map, guarded_shm_lock, guarded_shm_barrier, guarded_shm_unmap,
    guarded_fetch, guarded_unfetch,
};

int guarded_open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *out_flags) {
    auto *guarded = reinterpret_cast<GuardedFile *>(file);
    guarded->real = reinterpret_cast<sqlite3_file *>(guarded + 1);
    guarded->log_name = (flags & SQLITE_OPEN_WAL) && name ? name : nullptr;
    guarded->base.pMethods = nullptr;
    int opened = real_vfs->xOpen(real_vfs, name, guarded->real, flags, out_flags);
    if (guarded->real->pMethods) guarded->base.pMethods = &guarded_methods;
    return opened;
}

sqlite3_vfs guarded_vfs;

} // namespace

void guard_write_ahead_logs() {
    static std::once_flag once;
    std::call_once(once, [] {
        real_vfs = sqlite3_vfs_find(nullptr);
        if (real_vfs == nullptr || real_vfs->iVersion < 3) return;
        guarded_vfs = *real_vfs;
        guarded_vfs.szOsFile = static_cast<int>(sizeof(GuardedFile)) + real_vfs->szOsFile;
        guarded_vfs.zName = "velmora-guarded";
        guarded_vfs.pNext = nullptr;
        guarded_vfs.xOpen = guarded_open;
        // The other methods keep the system's own, which take their VFS only for its data.
        sqlite3_vfs_register(&guarded_vfs, 1);
    });
}

namespace {
// Registered before main: connections opened anywhere in the process go through it.
const bool guarded_at_start = (guard_write_ahead_logs(), true);
} // namespace

std::filesystem::path log_owner_path(const std::filesystem::path &database) {
    return database.string() + "-wal-owner";
}

LogVerdict judge_write_ahead_log(const std::filesystem::path &database) {
    File log(database.string() + "-wal");
    auto log_status = log.status();
    if (!log_status || !S_ISREG(log_status->st_mode)) return LogVerdict::none;
    auto contents = read_log(log, static_cast<uint64_t>(log_status->st_size));
    if (!contents || !contents->committed) return LogVerdict::none;

    File db(database);
    auto db_status = db.status();
    std::array<unsigned char, database_header_size> header{};
    if (!db_status || !S_ISREG(db_status->st_mode) || !db.read_at(header.data(), header.size(), 0) ||
        std::memcmp(header.data(), "SQLite format 3", 16) != 0)
        return LogVerdict::foreign;
    auto key = std::tuple{db_status->st_dev, db_status->st_ino, contents->salts[0], contents->salts[1]};
    {
        std::lock_guard lock(known_mutex);
        if (known_own.contains(key)) return LogVerdict::own;
    }
    uint32_t page_size = uint32_t{header[page_size_at]} << 8 | header[page_size_at + 1];
    if (page_size == 1) page_size = 65536;
    if (page_size != contents->page_size) return LogVerdict::foreign;
    const uint32_t counter = big_endian(header.data() + change_counter_at);
    const uint32_t identity = big_endian(header.data() + application_id_at);
    const auto &pages = contents->first_pages;
    if (std::any_of(pages.begin(), pages.end(), [&](const FirstPage &page) { return page.application_id != identity; }))
        return LogVerdict::foreign;
    // Each writing connection sets page 1's counter to one past what it read, and a
    // checkpoint copies images into the file: the file's counter lies between the one
    // before the log's first image and its last image's.
    if (!pages.empty() && (pages.front().change_counter > counter + 1 || counter > pages.back().change_counter))
        return LogVerdict::foreign;
    // The owner record names the logs this database began: any other log is foreign.
    // Without a record (a database of an earlier version) the checks above decide. The
    // file's time is not judged: a process killed while its checkpoint copies the log
    // leaves a changed file beside its own log, and that log must be replayed.
    if (auto owner = read_owner(database)) {
        bool named = std::any_of(std::begin(owner->logs), std::end(owner->logs), [&](const LogStart &log) {
            return log.salts[0] == contents->salts[0] && log.salts[1] == contents->salts[1];
        });
        if (!named) return LogVerdict::foreign;
    }
    std::lock_guard lock(known_mutex);
    known_own.insert(key);
    return LogVerdict::own;
}

} // namespace velmora
