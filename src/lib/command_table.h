// The command bridge's table: every command the pages may call, and one dispatcher.
// Arguments and results cross as JSON text so the window shell, the command-line
// tool and the tests all drive exactly the same code.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace velmora {

enum class CommandThread { Main, Worker };

struct CommandSpec {
    std::string_view name;
    CommandThread thread;
};

// nullptr when the name is not in the table.
const CommandSpec *find_command(std::string_view name);

// Every command name, in the table's order (for help texts).
std::vector<std::string_view> command_names();

// ok: `text` is the result as JSON text ("null" for no value).
// !ok: `text` is the plain error text shown to the user unchanged.
struct CommandReply {
    bool ok;
    std::string text;
};

// Decodes the arguments (a JSON object as text), runs the handler on the calling
// thread and encodes its answer. Callers choose the thread from find_command().
CommandReply dispatch(std::string_view name, std::string_view args_json);

// Native file dialogs, supplied by the window shell. Both block the calling
// (worker) thread until the user answers; std::nullopt means cancelled.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual std::optional<std::string> choose_save_path(const std::string &suggested_name) = 0;
    virtual std::optional<std::string> choose_open_path() = 0;
};

// The shell installs its dialogs once at start-up; tests install fakes.
void install_file_dialogs(std::shared_ptr<FileDialogs> dialogs);

// Printing the pages as they print (their print style sheet) on a chosen paper.
struct PrintRequest {
    enum class Action { Dialog, Pdf } action; // the system's print dialog, or a PDF file without one
    std::string paper;                        // "A4" or "Letter"
    bool landscape;
    std::string suggested_name;               // for the PDF's save dialog
};

// Supplied by the window shell. Blocks the calling (worker) thread until printing has
// ended: the PDF's path, or any text for a document sent to a printer; std::nullopt
// when the user cancelled a dialog.
class PagePrinter {
public:
    virtual ~PagePrinter() = default;
    virtual Result<std::optional<std::string>> print(const PrintRequest &request) = 0;
};

void install_page_printer(std::shared_ptr<PagePrinter> printer);

} // namespace velmora
