/*
 * Maps each command name the pages may call to a thread hint and a handler, and turns one call
 * from JSON text into a reply. dispatch finds the entry by name, parses the arguments (empty text
 * counts as {}), requires an object and wraps it with the command name in a Request. Handlers pull
 * their arguments through the argument helpers, whose failures name both command and key, and then
 * call into the workspace, recovery, update and file modules. A Failure anywhere becomes an
 * ok=false reply carrying its text. The file dialogs and the page printer are installed from
 * outside as shared pointers guarded by one mutex.
 */
#include "command_table.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "file_io.h"
#include "host_commands.h"
#include "journal.h"
#include "json_text.h"
#include "recovery.h"
#include "text_files.h"
#include "updates/updates.h"
#include "workspace_changes.h"
#include "workspace_store.h"

namespace velmora {
namespace {

// One decoded request: the command's name, its arguments object and the length
// of the JSON text they came in (a size hint for what is written from them).
struct Request {
    // Borrows the name passed to dispatch, so it is valid only during the call.
    std::string_view command;
    // The parsed document and its root object belong to dispatch and live only until the handler
    // returns, so no reference to them may be kept afterwards.
    const json::Document &document;
    const json::Value &args;
    size_t text_size;
};

using Handler = Result<std::string> (*)(const Request &request);

struct Command {
    CommandSpec spec;
    Handler handler;
};

// Argument decoding: a missing or wrongly typed argument names itself and the command.
Result<json::Value> argument(const Request &request, const char *key) {
    // A missing key fails as, for example, "Command load_recovery_snapshot: missing argument
    // fileName".
    std::optional<json::Value> value = json::member(request.args, key);
    if (!value) return Failure{"Command " + std::string(request.command) + ": missing argument " + key};
    return *value;
}

Result<std::string> string_argument(const Request &request, const char *key) {
    auto value = argument(request, key);
    if (!value) return value.failure();
    if (!value->is_string())
        return Failure{"Command " + std::string(request.command) + ": argument " + key + " must be a string"};
    // get_string is reached only after is_string has confirmed the type, which is what allows
    // value_unsafe's unchecked access here.
    return request.document.string_text(value->get_string().value_unsafe());
}

// Guards both installed_dialogs and installed_printer; installing and reading either one takes it.
std::mutex dialogs_mutex;
std::shared_ptr<FileDialogs> installed_dialogs;

Result<std::shared_ptr<FileDialogs>> file_dialogs() {
    std::lock_guard lock(dialogs_mutex);
    if (!installed_dialogs) return Failure{"File dialogs are not available without the application window"};
    // Returns a copy of the pointer made under the lock, so the blocking dialog runs unlocked and
    // the object stays alive even if another one is installed meanwhile.
    return installed_dialogs;
}

Result<std::string> run_save_workspace(const Request &request) {
    auto state = argument(request, "state");
    if (!state) return state.failure();
    // The stored text is indented, so it comes out about half as long again.
    SaveOptions options;
    // With 1,000 bytes of argument text the hint is 1,500.
    options.text_size_hint = request.text_size + request.text_size / 2;
    options.lone_surrogates = request.document.has_lone_surrogates();
    std::string description;
    // The description is optional, but when it is present it must be a string.
    if (json::member(request.args, "description")) {
        auto text = string_argument(request, "description");
        if (!text) return text.failure();
        description = *text;
        options.description = description;
    }
    if (Status saved = save_workspace(*state, options); !saved) return saved.failure();
    return std::string("null");
}

// A whole number argument (a change's sequence number, a count).
Result<int64_t> number_argument(const Request &request, const char *key) {
    auto value = argument(request, key);
    if (!value) return value.failure();
    int64_t number = 0;
    // Only non-negative integers pass; 2.5, "7" and -1 are all refused with the same message.
    if (!value->is_int64() || value->get_int64().get(number) != simdjson::SUCCESS || number < 0)
        return Failure{"Command " + std::string(request.command) + ": argument " + key + " must be a whole number"};
    return number;
}

Result<std::string> run_list_workspace_changes(const Request &request) {
    // Without arguments the list uses before = 0 and a limit of 100. A given limit is clamped to
    // 1..1000, so 0 becomes 1 and 5000 becomes 1000. An empty rack means no rackId was given.
    int64_t before = 0, limit = 100;
    if (json::member(request.args, "before")) {
        auto given = number_argument(request, "before");
        if (!given) return given.failure();
        before = *given;
    }
    if (json::member(request.args, "limit")) {
        auto given = number_argument(request, "limit");
        if (!given) return given.failure();
        limit = std::clamp<int64_t>(*given, 1, 1000);
    }
    std::string rack;
    if (json::member(request.args, "rackId")) {
        auto given = string_argument(request, "rackId");
        if (!given) return given.failure();
        rack = *given;
    }
    return list_workspace_changes(before, static_cast<size_t>(limit), rack);
}

Result<std::string> run_load_rack_before_change(const Request &request) {
    auto sequence = number_argument(request, "sequence");
    if (!sequence) return sequence.failure();
    auto rack = string_argument(request, "rackId");
    if (!rack) return rack.failure();
    return load_rack_before_change(*sequence, *rack);
}

Result<std::string> run_load_workspace_before_change(const Request &request) {
    auto sequence = number_argument(request, "sequence");
    if (!sequence) return sequence.failure();
    return load_workspace_before_change(*sequence);
}

Result<std::string> run_write_whole_workspace(const Request &) {
    auto written = write_whole_workspace();
    if (!written) return written.failure();
    return std::string("null");
}

Result<std::string> run_load_recovery_snapshot(const Request &request) {
    auto name = string_argument(request, "fileName");
    if (!name) return name.failure();
    return load_recovery_snapshot(*name);
}

Result<std::string> run_save_text_file(const Request &request) {
    auto suggested = string_argument(request, "suggestedName");
    if (!suggested) return suggested.failure();
    auto content = string_argument(request, "content");
    if (!content) return content.failure();
    auto dialogs = file_dialogs();
    if (!dialogs) return dialogs.failure();
    std::optional<std::string> path = (*dialogs)->choose_save_path(*suggested);
    // A cancelled dialog answers null and writes nothing.
    if (!path) return std::string("null");
    return save_text_file_to(*path, *content);
}

std::shared_ptr<PagePrinter> installed_printer;

Result<std::string> run_print_page(const Request &request) {
    auto action = string_argument(request, "action");
    if (!action) return action.failure();
    auto paper = string_argument(request, "paper");
    if (!paper) return paper.failure();
    auto orientation = string_argument(request, "orientation");
    if (!orientation) return orientation.failure();
    auto suggested = string_argument(request, "suggestedName");
    if (!suggested) return suggested.failure();
    const std::string prefix = "Command print_page: ";
    // All four arguments are read before any value is checked, so a missing argument is reported
    // ahead of a wrong one.
    if (*action != "print" && *action != "pdf") return Failure{prefix + "action must be \"print\" or \"pdf\""};
    if (*paper != "A4" && *paper != "Letter") return Failure{prefix + "paper must be \"A4\" or \"Letter\""};
    if (*orientation != "portrait" && *orientation != "landscape")
        return Failure{prefix + "orientation must be \"portrait\" or \"landscape\""};
    // Copied under the same mutex as the dialogs and used outside it, as in file_dialogs.
    std::shared_ptr<PagePrinter> printer;
    {
        std::lock_guard lock(dialogs_mutex);
        printer = installed_printer;
    }
    if (!printer) return Failure{"Printing is not available without the application window"};
    PrintRequest print{*action == "pdf" ? PrintRequest::Action::Pdf : PrintRequest::Action::Dialog, *paper,
                       *orientation == "landscape", *suggested};
    auto printed = printer->print(print);
    if (!printed) return printed.failure();
    // There are three outcomes. A failure passes on, an empty optional (the user cancelled)
    // answers null, and otherwise the text is used below.
    if (!*printed) return std::string("null");
    // A PDF answers where it was written; a printed document answers true.
    if (print.action == PrintRequest::Action::Dialog) return std::string("true");
    std::string path;
    // The answer is JSON text, so the PDF's path goes back as a quoted string.
    json::append_quoted(path, utf8_lossy(**printed));
    return path;
}

Result<std::string> run_open_text_file(const Request &) {
    auto dialogs = file_dialogs();
    if (!dialogs) return dialogs.failure();
    std::optional<std::string> path = (*dialogs)->choose_open_path();
    // A cancelled dialog answers null without opening anything.
    if (!path) return std::string("null");
    return open_text_file_at(*path);
}

Result<std::string> run_open_external_page(const Request &request) {
    auto page = string_argument(request, "page");
    if (!page) return page.failure();
    return open_external_page(*page);
}

Result<std::string> run_install_checked_update(const Request &request) {
    auto version = string_argument(request, "version");
    if (!version) return version.failure();
    return updates::install_checked_update(*version);
}

// The thread in each entry is advice for callers; dispatch itself ignores it. The 18 must equal
// the number of entries: a larger count would add entries with an empty name and no handler, and a
// smaller one does not compile.
const std::array<Command, 18> commands{{
    {{"load_workspace", CommandThread::Main}, [](const Request &) { return load_workspace(); }},
    {{"save_workspace", CommandThread::Main}, run_save_workspace},
    {{"save_workspace_changes", CommandThread::Main},
     [](const Request &request) { return save_workspace_changes(request.document, request.args); }},
    {{"keep_stored_workspace", CommandThread::Main}, [](const Request &) { return keep_stored_workspace(); }},
    {{"write_whole_workspace", CommandThread::Main}, run_write_whole_workspace},
    {{"list_workspace_changes", CommandThread::Main}, run_list_workspace_changes},
    {{"load_rack_before_change", CommandThread::Main}, run_load_rack_before_change},
    {{"load_workspace_before_change", CommandThread::Main}, run_load_workspace_before_change},
    {{"desktop_storage_status", CommandThread::Main}, [](const Request &) { return desktop_storage_status(); }},
    {{"list_recovery_snapshots", CommandThread::Main}, [](const Request &) { return list_recovery_snapshots(); }},
    {{"load_recovery_snapshot", CommandThread::Main}, run_load_recovery_snapshot},
    {{"save_text_file", CommandThread::Worker}, run_save_text_file},
    {{"open_text_file", CommandThread::Worker}, run_open_text_file},
    {{"open_external_page", CommandThread::Main}, run_open_external_page},
    {{"application_info", CommandThread::Main},
     [](const Request &) -> Result<std::string> { return application_info(); }},
    {{"check_for_update", CommandThread::Worker}, [](const Request &) { return updates::check_for_update(); }},
    {{"install_checked_update", CommandThread::Worker}, run_install_checked_update},
    {{"print_page", CommandThread::Worker}, run_print_page},
}};

// Linear search over the table; the first entry with the name wins.
const Command *find(std::string_view name) {
    for (const auto &command : commands)
        if (command.spec.name == name) return &command;
    return nullptr;
}

CommandReply refuse(std::string text) { return {false, std::move(text)}; }

} // namespace

const CommandSpec *find_command(std::string_view name) {
    const Command *command = find(name);
    return command ? &command->spec : nullptr;
}

std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const auto &command : commands) names.push_back(command.spec.name);
    return names;
}

CommandReply dispatch(std::string_view name, std::string_view args_json) {
    const Command *command = find(name);
    if (!command) return refuse("Unknown command " + std::string(name));
    // No arguments at all reads as an empty object.
    auto args = json::parse(args_json.empty() ? std::string_view("{}") : args_json);
    if (!args) return refuse("Command " + std::string(name) + ": the arguments are not valid JSON (" + args.error() + ")");
    if (!(*args)->root().is_object()) return refuse("Command " + std::string(name) + ": the arguments must be a JSON object");
    // text_size is the length of the text as given, so it is 0 when empty arguments were parsed as
    // {}.
    Result<std::string> answer = command->handler(Request{name, **args, (*args)->root(), args_json.size()});
    // The handler's error text becomes the reply unchanged, since the reply's text is shown to the
    // user as it stands.
    if (!answer) return refuse(answer.error());
    return {true, std::move(*answer)};
}

void install_file_dialogs(std::shared_ptr<FileDialogs> dialogs) {
    std::lock_guard lock(dialogs_mutex);
    // Installing nullptr withdraws the dialogs, after which the file commands fail with the "not
    // available" text; copies already handed out stay valid.
    installed_dialogs = std::move(dialogs);
}

void install_page_printer(std::shared_ptr<PagePrinter> printer) {
    std::lock_guard lock(dialogs_mutex);
    // The same rule as for the dialogs: nullptr makes print_page fail, and a print already under
    // way keeps its own copy.
    installed_printer = std::move(printer);
}

} // namespace velmora
