// Saves and loads a Workspace of 100,000 devices in 2,500 racks through the
// command table, and compares the save with the plain cost of writing and
// flushing the same bytes three times. Also measures JSON parse and write
// throughput of the library the host uses and of one alternative.
//
//   velmora-storage-bench [--workspace FILE] [--dir DIR] [--runs N] [--json-only]
//
// DIR must be on a real disk (not tmpfs), or the flushes cost nothing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include "bench_support.h"
#include "command_table.h"
#include "json_text.h"
#include "workspace_store.h"

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::bench;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::string workspace_file;
    fs::path dir = fs::current_path();
    int runs = 3;
    bool json_only = false;
};

Options parse_options(int argc, char **argv) {
    Options options;
    for (int i = 1; i < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--json-only") {
            options.json_only = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) throw std::runtime_error("missing value of " + flag);
        if (flag == "--workspace") options.workspace_file = argv[i + 1];
        else if (flag == "--dir") options.dir = argv[i + 1];
        else if (flag == "--runs") options.runs = std::max(1, std::atoi(argv[i + 1]));
        else throw std::runtime_error("unknown option " + flag);
    }
    return options;
}

double megabytes(size_t bytes) { return static_cast<double>(bytes) / 1e6; }

template <class Body>
Timing time_runs(int runs, Body body) {
    std::vector<Run> measured;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        double cpu_start = thread_cpu_seconds();
        body();
        measured.push_back({seconds_since(start), thread_cpu_seconds() - cpu_start});
    }
    return summarise(measured);
}

void print_timing(const char *what, Timing t) {
    std::printf("%-44s best %7.3f s   median %7.3f s   (CPU %.3f s)\n", what, t.best, t.median, t.cpu_best);
}

void print_rate(const char *what, size_t bytes, Timing t) {
    std::printf("%-40s %6.0f MB/s by CPU time, %6.0f MB/s by wall clock (%.1f MB)\n", what,
                megabytes(bytes) / t.cpu_best, megabytes(bytes) / t.best, megabytes(bytes));
}

void expect_ok(const CommandReply &reply, const char *command) {
    if (!reply.ok) throw std::runtime_error(std::string(command) + " failed: " + reply.text);
}

void json_throughput(const std::string &compact, int runs) {
    std::printf("\nJSON throughput (parse: compact input; write: indented, sorted output)\n");
    std::string stored;
    print_rate("simdjson parse (chosen)", compact.size(), time_runs(runs, [&] {
                   auto value = json::parse(compact);
                   if (!value) throw std::runtime_error(value.error());
               }));
    auto value = json::parse(compact);
    const json::Value &root = (*value)->root();
    print_rate("simdjson DOM + host writer (chosen)", json::write_stored(root).size(),
               time_runs(runs, [&] { stored = json::write_stored(root, compact.size() * 3 / 2); }));

    print_rate("RapidJSON parse (checked UTF-8, iterative)", compact.size(), time_runs(runs, [&] {
                   rapidjson::Document doc;
                   doc.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag |
                             rapidjson::kParseIterativeFlag>(compact.data(), compact.size());
                   if (doc.HasParseError()) throw std::runtime_error("RapidJSON refused the Workspace");
               }));

    nlohmann::json alternative;
    print_rate("nlohmann::json parse", compact.size(),
               time_runs(runs, [&] { alternative = nlohmann::json::parse(compact); }));
    std::string dumped;
    Timing dump = time_runs(runs, [&] { dumped = alternative.dump(2); });
    print_rate("nlohmann::json dump(2)", dumped.size(), dump);
}

} // namespace

int main(int argc, char **argv) try {
    Options options = parse_options(argc, argv);
    std::string compact = load_or_generate_workspace(options.workspace_file, 2500, 40);
    if (options.json_only) {
        json_throughput(compact, options.runs);
        return 0;
    }
    fs::path root = make_temporary_dir(options.dir);
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);

    auto parsed = json::parse(compact);
    if (!parsed) throw std::runtime_error("the Workspace is not JSON: " + parsed.error());
    const json::Value &state = (*parsed)->root();
    std::string stored = json::write_stored(state);
    size_t racks = 0, devices = 0;
    for (json::Value rack : state["racks"].get_array()) {
        ++racks;
        devices += rack["devices"].get_array().size();
    }
    std::printf("Workspace: %zu racks, %zu devices; %.1f MB compact, stored text %.1f MB\n", racks, devices,
                megabytes(compact.size()), megabytes(stored.size()));
    std::printf("Data directory: %s\n\n", root.c_str());

    std::string args = "{\"state\":" + compact + "}";
    // Rounds of save, save, floor, load in turn, so that a busy spell on the
    // machine weighs on all of them alike; the ratio is taken within each round.
    auto measure = [](auto body) {
        auto start = Clock::now();
        double cpu_start = thread_cpu_seconds();
        body();
        return Run{seconds_since(start), thread_cpu_seconds() - cpu_start};
    };
    std::vector<Run> save_runs, value_runs, floor_runs, load_runs;
    std::vector<double> command_ratios, value_ratios;
    for (int round = 0; round < options.runs; ++round) {
        save_runs.push_back(measure([&] { expect_ok(dispatch("save_workspace", args), "save_workspace"); }));
        value_runs.push_back(measure([&] {
            if (Status saved = save_workspace(state, stored.size()); !saved) throw std::runtime_error(saved.error());
        }));
        floor_runs.push_back(measure([&] {
            for (int copy = 0; copy < 3; ++copy) write_and_flush(root / ("floor-" + std::to_string(copy)), stored);
        }));
        load_runs.push_back(measure([&] { expect_ok(dispatch("load_workspace", "{}"), "load_workspace"); }));
        command_ratios.push_back(save_runs.back().wall / floor_runs.back().wall);
        value_ratios.push_back(value_runs.back().wall / floor_runs.back().wall);
    }
    Timing load = summarise(load_runs);

    print_timing("save_workspace (command, with argument parse)", summarise(save_runs));
    print_timing("save_workspace (given the parsed value)", summarise(value_runs));
    print_timing("floor: write + fsync of the stored text x3", summarise(floor_runs));
    std::sort(command_ratios.begin(), command_ratios.end());
    std::sort(value_ratios.begin(), value_ratios.end());
    std::printf("%-44s %5.2f (command)  %5.2f (given the value)   [median of the rounds' ratios]\n",
                "ratio save / floor", command_ratios[command_ratios.size() / 2], value_ratios[value_ratios.size() / 2]);
    print_timing("load_workspace (command)", load);
    std::printf("%-44s %8.1f MB\n", "stored text size", megabytes(stored.size()));

    json_throughput(compact, options.runs);
    fs::remove_all(root);
    return 0;
} catch (const std::exception &error) {
    std::fprintf(stderr, "velmora-storage-bench: %s\n", error.what());
    return 1;
}
