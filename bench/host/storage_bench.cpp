// Saves and loads the Workspace through the command table at three sizes (the
// sample, 500 racks / 20,000 devices, 2,500 racks / 100,000 devices), splits each
// save and load into its stages, and compares the save with the plain cost of
// writing and flushing the same bytes three times (the floor). Then the saves the
// window sends: one rack in full, the others by their place in the last save. Also measures JSON
// parse and write throughput of the library the host uses and of one alternative.
//
//   velmora-storage-bench [--workspace FILE] [--dir DIR] [--runs N] [--json-only]
//
// --workspace measures that one Workspace instead of the three sizes. DIR must be
// on a real disk (not tmpfs), or the flushes cost nothing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include "bench_support.h"
#include "command_table.h"
#include "json_text.h"
#include "journal.h"
#include "whole_writes.h"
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
Run measure(Body body) {
    auto start = Clock::now();
    double cpu_start = thread_cpu_seconds();
    body();
    return Run{seconds_since(start), thread_cpu_seconds() - cpu_start};
}

template <class Body>
Timing time_runs(int runs, Body body) {
    std::vector<Run> measured;
    for (int i = 0; i < runs; ++i) measured.push_back(measure(body));
    return summarise(measured);
}

void print_timing(const char *what, Timing t) {
    std::printf("%-46s best %7.3f s   median %7.3f s   (CPU %.3f s)\n", what, t.best, t.median, t.cpu_best);
}

// A stage measured inside a command: best and median of its seconds.
void print_stage(const char *what, std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    std::printf("  %-44s best %7.3f s   median %7.3f s\n", what, seconds.front(), seconds[seconds.size() / 2]);
}

void print_rate(const char *what, size_t bytes, Timing t) {
    std::printf("%-40s %6.0f MB/s by CPU time, %6.0f MB/s by wall clock (%.1f MB)\n", what,
                megabytes(bytes) / t.cpu_best, megabytes(bytes) / t.best, megabytes(bytes));
}

void expect_ok(const CommandReply &reply, const char *command) {
    if (!reply.ok) throw std::runtime_error(std::string(command) + " failed: " + reply.text);
}

struct Size {
    std::string name;
    std::string compact;
};

// The Workspace's members other than its racks, with an empty racks list, as the page
// sends them with save_workspace_changes.
std::string head_of(const json::Value &state) {
    std::string head = "{\"racks\":[]";
    simdjson::dom::object members;
    if (state.get_object().get(members) != simdjson::SUCCESS) throw std::runtime_error("not an object");
    for (simdjson::dom::key_value_pair field : members) {
        if (field.key == "racks") continue;
        head += ',';
        json::append_quoted(head, field.key);
        head += ':' + json::write_compact(field.value);
    }
    return head + "}";
}

// The base named in an answer of save_workspace_changes or keep_stored_workspace.
std::string base_of(const CommandReply &reply) {
    const std::string prefix = "{\"base\":\"";
    if (!reply.ok || reply.text.rfind(prefix, 0) != 0) throw std::runtime_error("no base: " + reply.text);
    return reply.text.substr(prefix.size(), reply.text.size() - prefix.size() - 2);
}

// A save that sends the first rack and names every other by its place in the base.
std::string one_rack_changed(const std::string &base, const std::string &head, const json::Value &state) {
    std::string args = "{\"base\":\"" + base + "\",\"head\":" + head + ",\"racks\":[";
    size_t place = 0;
    simdjson::dom::array racks;
    if (json::member(state, "racks")->get_array().get(racks) != simdjson::SUCCESS) throw std::runtime_error("no racks");
    for (json::Value rack : racks) {
        if (place > 0) args += ',';
        if (place == 0)
            args.append("[").append(json::write_compact(rack)).append("]");
        else
            args += std::to_string(place);
        ++place;
    }
    return args + "]}";
}

// Bytes this process has had written to the disk so far (/proc/self/io).
double written_bytes() {
    std::ifstream in("/proc/self/io");
    std::string io((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = io.find("\nwrite_bytes: ");
    return at == std::string::npos ? 0 : std::strtod(io.c_str() + at + 14, nullptr);
}

void print_bytes(const char *label, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%-46s %9.3f MB min %9.3f MB median  (%zu runs)\n", label, megabytes(static_cast<size_t>(values.front())),
                megabytes(static_cast<size_t>(values[values.size() / 2])), values.size());
}

void measure_size(const Size &size, const Options &options) {
    fs::path root = make_temporary_dir(options.dir);
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    auto parsed = json::parse(size.compact);
    if (!parsed) throw std::runtime_error("the Workspace is not JSON: " + parsed.error());
    const json::Value &state = (*parsed)->root();
    std::string stored = json::write_stored(state);
    std::printf("\n== %s: %.1f MB compact, stored text %.1f MB\n", size.name.c_str(), megabytes(size.compact.size()),
                megabytes(stored.size()));

    std::string args = "{\"state\":" + size.compact + "}";
    // Ten snapshots, as after ten changes: the listing and the trimming see a full directory.
    for (int i = 0; i < 10; ++i)
        if (Status saved = save_workspace(state, {stored.size()}); !saved) throw std::runtime_error(saved.error());

    // Rounds of every measurement in turn, so that a busy spell on the machine
    // weighs on all of them alike; the ratio is taken within each round.
    std::vector<Run> command_runs, floor_runs, load_runs, list_runs;
    std::vector<double> parse, text, row, files, flush, rename, listing, load_row, load_answer, ratios;
    for (int round = 0; round < options.runs; ++round) {
        // Each round saves a Workspace of another length, as an edit does: a row of the same
        // length would be overwritten in place, page by page, and writes only what differs.
        auto edited = [&](int length) {
            return "{\"state\":{\"benchRound\":\"" + std::string(length, 'x') + "\"," + size.compact.substr(1) + "}";
        };
        args = edited(2 * round + 1);
        command_runs.push_back(measure([&] { expect_ok(dispatch("save_workspace", args), "save_workspace"); }));
        // Another such save, stage by stage: the arguments' parse, then the command's own stages.
        SaveStages stages;
        Run parse_run{}, save_run{};
        std::unique_ptr<json::Document> document;
        const std::string staged_args = edited(2 * round + 2);
        parse_run = measure([&] {
            auto doc = json::parse(staged_args);
            if (!doc) throw std::runtime_error(doc.error());
            document = std::move(*doc);
        });
        save_run = measure([&] {
            const json::Value &staged = *json::member(document->root(), "state");
            if (Status saved = save_workspace(staged, {args.size() * 3 / 2, false, &stages}); !saved)
                throw std::runtime_error(saved.error());
        });
        document.reset();
        parse.push_back(parse_run.wall);
        text.push_back(stages.text);
        row.push_back(stages.row);
        files.push_back(stages.files);
        flush.push_back(stages.flush);
        rename.push_back(stages.rename);
        listing.push_back(stages.listing);
        floor_runs.push_back(measure([&] {
            for (int copy = 0; copy < 3; ++copy) write_and_flush(root / ("floor-" + std::to_string(copy)), stored);
        }));
        ratios.push_back(command_runs.back().wall / floor_runs.back().wall);
        load_runs.push_back(measure([&] { expect_ok(dispatch("load_workspace", "{}"), "load_workspace"); }));
        LoadStages load_stages;
        if (auto loaded = load_workspace(&load_stages); !loaded) throw std::runtime_error(loaded.error());
        load_row.push_back(load_stages.row);
        load_answer.push_back(load_stages.answer);
        list_runs.push_back(
            measure([&] { expect_ok(dispatch("list_recovery_snapshots", "{}"), "list_recovery_snapshots"); }));
    }

    print_timing("save_workspace (command)", summarise(command_runs));
    print_stage("parse of the arguments", parse);
    print_stage("stored text (the files written meanwhile)", text);
    print_stage("database row (open, store, checkpoint)", row);
    print_stage("rest of the file writes, with flushes", files);
    print_stage("  of which the two files' flushes", flush);
    print_stage("moving both files into place", rename);
    print_stage("trimming and keeping the counts", listing);
    print_timing("floor: write + fsync of the stored text x3", summarise(floor_runs));
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-46s %5.2f   [median of the rounds' ratios]\n", "ratio save / floor", ratios[ratios.size() / 2]);
    print_timing("load_workspace (command)", summarise(load_runs));
    print_stage("database row (open, read)", load_row);
    print_stage("compact answer from the stored text", load_answer);
    print_timing("list_recovery_snapshots (10 snapshots)", summarise(list_runs));

    // Saves as the window sends them: one rack in full, the others by their place.
    std::string base;
    Timing keep = time_runs(1, [&] { base = base_of(dispatch("keep_stored_workspace", "{}")); });
    const std::string head = head_of(state);
    std::vector<Run> change_runs;
    for (int round = 0; round < options.runs; ++round) {
        std::string edited = "{\"benchEdit\":\"" + std::string(round + 1, 'y') + "\"," + head.substr(1);
        std::string change = one_rack_changed(base, edited, state);
        change_runs.push_back(measure([&] { base = base_of(dispatch("save_workspace_changes", change)); }));
    }
    print_timing("keep_stored_workspace (command, once)", keep);
    print_timing("save_workspace_changes, one rack sent", summarise(change_runs));

    // As in the window: the changes only go to the journal, and the whole writes come later.
    start_background_whole_writes({std::chrono::hours(1), std::chrono::hours(1)});
    std::vector<Run> journal_runs;
    std::vector<double> journal_bytes, rack_bytes;
    simdjson::dom::array racks;
    if (json::member(state, "racks")->get_array().get(racks) != simdjson::SUCCESS) throw std::runtime_error("no racks");
    const double first_rack = racks.size() > 0 ? json::write_stored_at(racks.at(0).value_unsafe(), rack_depth).size() : 0;
    for (int round = 0; round < options.runs; ++round) {
        std::string edited = "{\"benchJournal\":\"" + std::string(round + 1, 'z') + "\"," + head.substr(1);
        std::string change = one_rack_changed(base, edited, state);
        double before = written_bytes();
        journal_runs.push_back(measure([&] { base = base_of(dispatch("save_workspace_changes", change)); }));
        journal_bytes.push_back(written_bytes() - before);
        rack_bytes.push_back(first_rack);
    }
    double before_fold = written_bytes();
    Run fold = measure([&] {
        if (auto written = write_whole_workspace({.checkpoint = true}); !written) throw std::runtime_error(written.error());
    });
    double fold_bytes = written_bytes() - before_fold;
    (void)finish_background_whole_writes();
    print_timing("journalled change, one rack sent (window)", summarise(journal_runs));
    print_bytes("  bytes written to disk per change", journal_bytes);
    print_bytes("  the changed rack's stored text", rack_bytes);
    print_timing("whole write folding the journal", summarise({fold}));
    print_bytes("  bytes written to disk by it", {fold_bytes});
    fs::remove_all(root);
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
    std::vector<Size> sizes;
    if (!options.workspace_file.empty()) {
        sizes.push_back({options.workspace_file, load_or_generate_workspace(options.workspace_file, 0, 0)});
    } else {
        sizes.push_back({"sample", sample_workspace()});
        sizes.push_back({"500 racks / 20,000 devices", load_or_generate_workspace("", 500, 40)});
        sizes.push_back({"2,500 racks / 100,000 devices", load_or_generate_workspace("", 2500, 40)});
    }
    if (!options.json_only) {
        std::printf("Data directories below %s; %d rounds per size\n", fs::absolute(options.dir).c_str(), options.runs);
        for (const Size &size : sizes) measure_size(size, options);
    }
    json_throughput(sizes.back().compact, options.runs);
    return 0;
} catch (const std::exception &error) {
    std::fprintf(stderr, "velmora-storage-bench: %s\n", error.what());
    return 1;
}
