#include "command_table.h"

#include <array>
#include <functional>
#include <mutex>

#include "host_commands.h"
#include "json_text.h"
#include "recovery.h"
#include "text_files.h"
#include "updates/updates.h"
#include "workspace_store.h"

namespace velmora {
namespace {

using Args = json::Value;
using Handler = Result<std::string> (*)(std::string_view command, const Args &args);

struct Command {
    CommandSpec spec;
    Handler handler;
};

// Argument decoding: a missing or wrongly typed argument names itself and the command.
Result<const json::Value *> argument(std::string_view command, const Args &args, const char *key) {
    auto member = args.FindMember(key);
    if (member == args.MemberEnd())
        return Failure{"Command " + std::string(command) + ": missing argument " + key};
    return &member->value;
}

Result<std::string_view> string_argument(std::string_view command, const Args &args, const char *key) {
    auto value = argument(command, args, key);
    if (!value) return value.failure();
    if (!(*value)->IsString())
        return Failure{"Command " + std::string(command) + ": argument " + key + " must be a string"};
    return std::string_view((*value)->GetString(), (*value)->GetStringLength());
}

Result<std::string> null_on_success(Status status) {
    if (!status) return status.failure();
    return std::string("null");
}

std::mutex dialogs_mutex;
std::shared_ptr<FileDialogs> installed_dialogs;

Result<std::shared_ptr<FileDialogs>> file_dialogs() {
    std::lock_guard lock(dialogs_mutex);
    if (!installed_dialogs) return Failure{"File dialogs are not available without the application window"};
    return installed_dialogs;
}

Result<std::string> run_save_text_file(std::string_view command, const Args &args) {
    auto suggested = string_argument(command, args, "suggestedName");
    if (!suggested) return suggested.failure();
    auto content = string_argument(command, args, "content");
    if (!content) return content.failure();
    auto dialogs = file_dialogs();
    if (!dialogs) return dialogs.failure();
    std::optional<std::string> path = (*dialogs)->choose_save_path(std::string(*suggested));
    if (!path) return std::string("null");
    return save_text_file_to(*path, *content);
}

Result<std::string> run_open_text_file(std::string_view, const Args &) {
    auto dialogs = file_dialogs();
    if (!dialogs) return dialogs.failure();
    std::optional<std::string> path = (*dialogs)->choose_open_path();
    if (!path) return std::string("null");
    return open_text_file_at(*path);
}

const std::array<Command, 11> commands{{
    {{"load_workspace", CommandThread::Main}, [](std::string_view, const Args &) { return load_workspace(); }},
    {{"save_workspace", CommandThread::Main},
     [](std::string_view command, const Args &args) -> Result<std::string> {
         auto state = argument(command, args, "state");
         if (!state) return state.failure();
         return null_on_success(save_workspace(**state));
     }},
    {{"desktop_storage_status", CommandThread::Main},
     [](std::string_view, const Args &) { return desktop_storage_status(); }},
    {{"list_recovery_snapshots", CommandThread::Main},
     [](std::string_view, const Args &) { return list_recovery_snapshots(); }},
    {{"load_recovery_snapshot", CommandThread::Main},
     [](std::string_view command, const Args &args) -> Result<std::string> {
         auto name = string_argument(command, args, "fileName");
         if (!name) return name.failure();
         return load_recovery_snapshot(*name);
     }},
    {{"save_text_file", CommandThread::Worker}, run_save_text_file},
    {{"open_text_file", CommandThread::Worker}, run_open_text_file},
    {{"open_external_page", CommandThread::Main},
     [](std::string_view command, const Args &args) -> Result<std::string> {
         auto page = string_argument(command, args, "page");
         if (!page) return page.failure();
         return open_external_page(*page);
     }},
    {{"application_info", CommandThread::Main},
     [](std::string_view, const Args &) -> Result<std::string> { return application_info(); }},
    {{"check_for_update", CommandThread::Worker},
     [](std::string_view, const Args &) { return updates::check_for_update(); }},
    {{"install_checked_update", CommandThread::Worker},
     [](std::string_view command, const Args &args) -> Result<std::string> {
         auto version = string_argument(command, args, "version");
         if (!version) return version.failure();
         return updates::install_checked_update(*version);
     }},
}};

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

CommandReply dispatch(std::string_view name, std::string_view args_json) {
    const Command *command = find(name);
    if (!command) return refuse("Unknown command " + std::string(name));
    // No arguments at all reads as an empty object.
    auto args = json::parse(args_json.empty() ? std::string_view("{}") : args_json);
    if (!args) return refuse("Command " + std::string(name) + ": the arguments are not valid JSON (" + args.error() + ")");
    if (!(*args)->IsObject()) return refuse("Command " + std::string(name) + ": the arguments must be a JSON object");
    Result<std::string> answer = command->handler(name, **args);
    if (!answer) return refuse(answer.error());
    return {true, std::move(*answer)};
}

void install_file_dialogs(std::shared_ptr<FileDialogs> dialogs) {
    std::lock_guard lock(dialogs_mutex);
    installed_dialogs = std::move(dialogs);
}

} // namespace velmora
