// Timing, files and the benchmark Workspace for the storage benchmark.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::bench {

double seconds_since(std::chrono::steady_clock::time_point start);

// CPU time of the calling thread, in seconds: steadier than the wall clock on a
// busy machine for work that does no I/O.
double thread_cpu_seconds();

struct Run {
    double wall;
    double cpu;
};

// The fastest and the median wall time of the runs, and the least CPU time.
struct Timing {
    double best;
    double median;
    double cpu_best;
};
Timing summarise(std::vector<Run> runs);

// The Workspace as compact JSON: read from `file`, or made by the project's
// generator (node tools/generate-workspace.mjs) when `file` is empty.
std::string load_or_generate_workspace(const std::string &file, int racks, int devices);

// The sample workspace the pages show before anything is stored, as compact JSON.
std::string sample_workspace();

// Writes `bytes` to `path` and flushes it to the disk, as plainly as possible.
void write_and_flush(const std::filesystem::path &path, const std::string &bytes);

// A fresh directory below `parent`.
std::filesystem::path make_temporary_dir(const std::filesystem::path &parent);

} // namespace velmora::bench
