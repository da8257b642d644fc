/*
 * Finds the per-user data directory and the application's folder inside it. XDG_DATA_HOME is used
 * when it is absolute; otherwise the home comes from HOME or the password database, followed by
 * .local/share. storage_paths creates that folder and names the database file and the backups
 * folder in it.
 */
#include "data_dir.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "file_io.h"
#include "velmora/build_config.h"

namespace velmora {
namespace {

// A null or relative value counts as unset.
bool is_absolute(const char *path) { return path != nullptr && path[0] == '/'; }

std::filesystem::path home_dir() {
    if (const char *home = std::getenv("HOME"); is_absolute(home)) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when there is no fixed limit, and 16 KiB is used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{}, *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        is_absolute(found->pw_dir))
        return found->pw_dir;
    // An empty path means the home is unknown; user_data_dir turns it into the error.
    return {};
}

} // namespace

Result<std::filesystem::path> user_data_dir() {
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); is_absolute(xdg)) return std::filesystem::path(xdg);
    std::filesystem::path home = home_dir();
    if (home.empty())
        return Failure{"The application data directory could not be found: the home directory is unknown"};
    return home / ".local" / "share";
}

Result<StoragePaths> storage_paths() {
    auto base = user_data_dir();
    if (!base) return base.failure();
    std::filesystem::path dir = *base / std::string(build::app_id);
    if (Status created = make_directories(dir); !created) return created.failure();
    // Only the folder itself is created here; the backups path is only named.
    return StoragePaths{dir / "velmora.sqlite3", dir / "backups"};
}

} // namespace velmora
