/*
 * Helpers for the storage benchmark: wall-clock and thread-CPU timing, a summary of repeated runs,
 * the Workspace JSON read from a file or printed by node through a shell pipe, a write that
 * reaches the disk, and a fresh scratch directory. Callers time each run with seconds_since and
 * thread_cpu_seconds, then hand the collected Runs to summarise.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::bench {

// Declared ahead so that the two Workspace loaders above its definition can call it.
std::string run_node(const std::string &command);

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

Timing summarise(std::vector<Run> runs) {
    // The runs must not be empty, since front() is read unchecked; the least CPU time is taken
    // before the sort by wall time reorders the runs.
    double cpu_best = runs.front().cpu;
    for (const Run &run : runs) cpu_best = std::min(cpu_best, run.cpu);
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.wall < b.wall; });
    // The median is the upper middle for an even count: walls sorted as 1, 2, 3, 4 give index 2,
    // so 3.
    return {runs.front().wall, runs[runs.size() / 2].wall, cpu_best};
}

std::string load_or_generate_workspace(const std::string &file, int racks, int devices) {
    if (!file.empty()) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + file);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The source directory is spliced into single quotes for the shell, and the generator's whole
    // standard output is the result.
    return run_node("node '" VELMORA_SOURCE_DIR "/tools/generate-workspace.mjs' --racks " + std::to_string(racks) +
                    " --devices " + std::to_string(devices));
}

std::string sample_workspace() {
    // The sample state is stamped with the current time, so each call may print different text.
    return run_node("node --input-type=module -e \"import('" VELMORA_SOURCE_DIR
                    "/src/frontend/domain/records.js').then((m) => "
                    "process.stdout.write(JSON.stringify(m.sampleState(new Date().toISOString()))))\"");
}

std::string run_node(const std::string &command) {
    std::FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string text;
    char buffer[1 << 16];
    // Reads in 64 KiB chunks until fread returns zero at end of output.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    // A nonzero exit status and empty output both count as failure.
    if (::pclose(pipe) != 0 || text.empty()) throw std::runtime_error("the generator failed: " + command);
    return text;
}

void write_and_flush(const std::filesystem::path &path, const std::string &bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop resumes from done until every byte is
        // out.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("cannot write " + path.string());
        done += static_cast<size_t>(n);
    }
    // fsync comes before close so that the measured cost includes reaching the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) throw std::runtime_error("cannot flush " + path.string());
}

std::filesystem::path make_temporary_dir(const std::filesystem::path &parent) {
    std::string pattern = (parent / "velmora-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern then holds the created
    // directory's name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a directory in " + parent.string());
    return pattern;
}

} // namespace velmora::bench
