// The change journal. A saving change appends only what it changed to the database
// (the changed racks' stored text, the Workspace's other members, the racks' order when
// it changed) in one flushed transaction. The Workspace is the last checkpoint (the
// workspace_state row) plus the journal after it; whole writes (the row, the latest
// workspace file and a recovery snapshot) fold the journal into a new checkpoint away
// from the saves. Entries stay after they are folded, as the history of changes, for
// 30 days or 200 MB.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "result.h"

namespace velmora {

struct Checkpoint;

// A rack's identity in the journal, given by the host: racks keep theirs while they
// are edited (matched by their `id`), a new rack gets a new one.
using Slot = uint64_t;

inline constexpr int64_t journal_days_kept = 30;
inline constexpr int64_t journal_bytes_kept = 200LL * 1024 * 1024;

// How much folded history the whole writes keep (the two limits above unless a test
// sets others).
void set_journal_retention(int64_t milliseconds, int64_t bytes);

// Racks stand two levels deep in the stored text: root object, "racks" list.
inline constexpr size_t rack_depth = 2;

// The stored text of a Workspace as its pieces.
struct StoredPieces {
    std::string head;                    // the stored text with an empty racks list
    std::vector<Slot> order;             // the racks' slots, in order
    std::vector<std::string_view> racks; // each rack's stored text at rack_depth, parallel to order
};

// The stored text of `head` (which holds an empty racks list) with `racks` in it.
Result<std::string> join_stored_text(std::string_view head, const std::vector<std::string_view> &racks);

// Splits a stored text written by write_stored into its head and racks; nothing when
// the text is not an object with a racks list.
struct SplitText {
    std::string head;
    std::vector<std::string_view> racks; // views into the text split
};
std::optional<SplitText> split_stored_text(std::string_view text);

// The rack's `id` when it is an object with a string id, read from its stored text.
std::string stored_rack_member(std::string_view rack_text, std::string_view name);

struct RackChange {
    Slot slot = 0;
    std::string rack_id;
    std::string rack_name;
    std::optional<std::string> text; // the rack's stored text; nothing when removed
    bool is_new = false;             // the rack did not exist before this change
};

struct JournalEntry {
    std::string description;
    std::string head;
    std::optional<std::vector<Slot>> order; // when racks were added, removed or moved
    std::vector<RackChange> racks;
};

// The journal's position: the newest change (or the checkpoint when there is none),
// and the database's installation identifier, which together name a base.
struct JournalPosition {
    int64_t sequence = 0;
    std::string installation;
};

// The Workspace as it stands now (checkpoint plus journal), in pieces, with the
// texts they view; `whole` holds a stored value that is not a Workspace with racks.
struct CurrentWorkspace {
    JournalPosition position;
    bool stored = false;              // anything is stored at all
    std::optional<std::string> whole; // a stored value without a racks list
    StoredPieces pieces;
    std::vector<std::string> ids;     // each rack's id, parallel to pieces.order
    Slot next_slot = 0;
    // Owners of the texts the pieces view: the checkpoint read, and the journal's.
    std::shared_ptr<Checkpoint> checkpoint;
    std::vector<std::string> journal_texts;
};

Result<CurrentWorkspace> read_current_workspace(const Database &db);

// The journal's newest point, without reading the Workspace.
Result<JournalPosition> journal_position(const Database &db);

// Appends one change in a transaction flushed to disk before this returns; answers
// the change's sequence number. `expected` is the sequence the change was made from:
// when the journal has moved on since (another process), nothing is stored and the
// answer is 0.
Result<int64_t> append_journal_entry(const Database &db, const JournalEntry &entry, int64_t expected);

// Opens the database for appending: every commit flushed, and no checkpoint of the
// log on this connection when `quiet` (the whole writes do them).
Result<Database> open_journal_database(bool quiet);

// Starts the journal afresh at a checkpoint just stored whole by the caller (in its
// transaction): a stored value without racks has no history of racks.
Status restart_journal(const Database &db);

// Whether the checkpoint row holds the whole current Workspace (with racks), and its text.
bool checkpoint_is_current(const Checkpoint &checkpoint, const JournalPosition &position);
std::string_view checkpoint_text(const Checkpoint &checkpoint);

// What a whole write found and did.
struct WholeWriteResult {
    bool written = false; // false when everything was already current
    int64_t sequence = 0;
};

struct WholeWriteOptions {
    bool checkpoint = true; // also store the row (and fold the journal into it)
    bool force = false;     // write the files even when nothing changed since
};

// Writes the current Workspace whole: the latest workspace file, a recovery snapshot
// (a hard link to it) and, with `checkpoint`, the workspace_state row, folding the
// journal and trimming its history. A failure of the files is remembered for the
// storage status; nothing stored is ever lost by one.
Result<WholeWriteResult> write_whole_workspace(const WholeWriteOptions &options = {});

// The last failure of a whole write ("what", "path", "text"), or nothing.
struct WholeWriteProblem {
    std::string what;
    std::string path;
    std::string text;
};
std::optional<WholeWriteProblem> last_whole_write_problem(const Database &db);
void note_whole_write_problem(const WholeWriteProblem &problem);
void clear_whole_write_problem();

// The history of changes, newest first, `limit` entries older than `before` (0: from
// the newest), only those touching the rack `rack_id` when it is not empty. JSON text.
Result<std::string> list_workspace_changes(int64_t before, size_t limit, const std::string &rack_id);

// The rack `rack_id` as it was just before change `sequence`: {"rack": value or null,
// "place": its place then or null}.
Result<std::string> load_rack_before_change(int64_t sequence, const std::string &rack_id);

// The whole Workspace as it was just before change `sequence`, as compact JSON.
Result<std::string> load_workspace_before_change(int64_t sequence);

} // namespace velmora
