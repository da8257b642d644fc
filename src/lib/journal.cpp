/*
 * Reads and writes the change journal kept in the database through the journal_sql helpers. A
 * stored Workspace text is split into a head with an empty racks list plus one text per rack,
 * using nothing but its fixed indentation, and it is joined back the same way. The current
 * Workspace is the checkpoint overlaid with every later entry: the last entry's head wins, the
 * last recorded order wins, and each slot takes its newest rack text. Appends run in an immediate
 * transaction and store nothing when the journal has moved past the sequence the caller started
 * from.
 */
#include "journal.h"

#include <algorithm>
#include <map>
#include <memory>

#include "data_dir.h"
#include "journal_sql.h"
#include "json_text.h"

namespace velmora {
namespace {

using namespace journal_sql;

constexpr std::string_view racks_line = "\n  \"racks\": ";
constexpr std::string_view rack_start = "\n    ";

} // namespace

using namespace journal_sql;

std::optional<SplitText> split_stored_text(std::string_view text) {
    // No line break inside a JSON string, so every one of these is structural: the
    // top-level members stand two spaces in, each rack four.
    size_t at = text.find(racks_line);
    if (at == std::string_view::npos) return std::nullopt;
    size_t list = at + racks_line.size();
    SplitText split;
    // An empty list leaves the whole text as the head, with no racks.
    if (text.substr(list, 2) == "[]") {
        split.head = std::string(text);
        return split;
    }
    if (text.substr(list, 1) != "[") return std::nullopt;
    const std::string_view list_end = "\n  ]";
    // The first "\n  ]" after the list is its closing bracket, because every nested line is
    // indented further.
    size_t end = text.find(list_end, list);
    if (end == std::string_view::npos) return std::nullopt;
    size_t start = list + 1;
    while (start < end) {
        if (text.substr(start, rack_start.size()) != rack_start) return std::nullopt;
        size_t begin = start + rack_start.size();
        // The next rack: a line four spaces in that neither closes a value nor goes deeper.
        size_t next = begin;
        size_t stop = end;
        while (true) {
            next = text.find(rack_start, next);
            if (next == std::string_view::npos || next >= end) break;
            // The character after the four spaces decides. A space means a deeper line, '}' or ']'
            // closes the current rack's value, and anything else starts the next rack.
            char first = next + rack_start.size() < text.size() ? text[next + rack_start.size()] : ' ';
            if (first != ' ' && first != '}' && first != ']') {
                stop = next;
                break;
            }
            // The search moves one byte past this match and continues.
            next += 1;
        }
        size_t rack_end = stop;
        if (stop != end) {
            // Racks are separated by a comma at the end of the previous rack's last line, and that
            // comma is excluded from the rack text.
            if (text[stop - 1] != ',') return std::nullopt;
            rack_end = stop - 1;
        }
        split.racks.push_back(text.substr(begin, rack_end - begin));
        start = stop == end ? end : stop;
    }
    split.head.reserve(at + racks_line.size() + 2 + (text.size() - end - list_end.size()));
    // The head is everything up to the list, then "[]", then everything after "\n  ]". For
    // example, "...\"racks\": [\n    {..}\n  ]\n}" becomes "...\"racks\": []\n}".
    split.head.append(text.substr(0, list)).append("[]").append(text.substr(end + list_end.size()));
    return split;
}

Result<std::string> join_stored_text(std::string_view head, const std::vector<std::string_view> &racks) {
    const std::string empty_list = std::string(racks_line) + "[]";
    size_t at = head.find(empty_list);
    if (at == std::string_view::npos) return Failure{"The stored head holds no empty racks list"};
    // The size estimate is 4 bytes for "[" and "\n  ]", plus 6 per rack for ",\n    ".
    size_t size = head.size() + 4;
    for (const auto &rack : racks) size += rack.size() + 6;
    std::string text;
    text.reserve(size);
    text.append(head.substr(0, at + racks_line.size()));
    if (racks.empty()) {
        text += "[]";
    } else {
        text += '[';
        for (size_t i = 0; i < racks.size(); ++i) {
            // These separators reproduce exactly what split_stored_text expects, so splitting a
            // joined text gives back the same head and racks.
            text += i == 0 ? "\n    " : ",\n    ";
            text += racks[i];
        }
        text += "\n  ]";
    }
    text.append(head.substr(at + empty_list.size()));
    return text;
}

std::string stored_rack_member(std::string_view rack_text, std::string_view name) {
    // The rack's own members stand six spaces in.
    const std::string line = "\n      \"" + std::string(name) + "\": \"";
    size_t at = rack_text.find(line);
    if (at == std::string_view::npos) return {};
    // begin points at the opening quote, so the parsed slice is a complete JSON string literal.
    size_t begin = at + line.size() - 1;
    size_t end = begin + 1;
    while (end < rack_text.size() && rack_text[end] != '"') end += rack_text[end] == '\\' ? 2 : 1;
    if (end >= rack_text.size()) return {};
    auto value = json::parse(rack_text.substr(begin, end - begin + 1));
    if (!value || !(*value)->root().is_string()) return {};
    // Parsing unescapes the value. A missing member, an unterminated string or a non-string value
    // yields an empty string.
    return (*value)->string_text((*value)->root().get_string().value_unsafe());
}

Result<CurrentWorkspace> read_current_workspace_owned(const Database &db);

Result<JournalPosition> journal_position(const Database &db) {
    auto installation = read_installation_id(db);
    if (!installation) return installation.failure();
    return JournalPosition{journal_sequence(db), *installation};
}

Result<CurrentWorkspace> read_current_workspace(const Database &db) {
    // Reading inside one transaction means the checkpoint and the journal rows come from one
    // snapshot. The owned variant expects the caller to hold such a transaction.
    Transaction reading(db, "BEGIN");
    if (!reading.begun()) return reading.begun().failure();
    return read_current_workspace_owned(db);
}

Result<CurrentWorkspace> read_current_workspace_owned(const Database &db) {
    CurrentWorkspace current;
    auto installation = read_installation_id(db);
    if (!installation) return installation.failure();
    current.position = {journal_sequence(db), *installation};
    auto checkpoint = read_checkpoint(db);
    if (!checkpoint) return checkpoint.failure();
    current.checkpoint = *checkpoint;
    Checkpoint &base = **checkpoint;

    Query entries(db, "SELECT head, rack_order FROM workspace_journal WHERE sequence > ?1 ORDER BY sequence");
    entries.bind(1, base.sequence);
    std::optional<std::string> head;
    std::optional<std::vector<Slot>> order;
    while (entries.step()) {
        // Rows arrive in sequence order, so the last head seen wins. order is replaced only by
        // non-null values, so the last recorded order wins.
        head = std::string(entries.text(0));
        if (!entries.is_null(1)) order = parse_order(entries.text(1));
    }
    if (entries.failed()) return entries.failure();
    current.stored = base.stored || head.has_value();
    if (!current.stored) return current;
    // With no entries after the checkpoint and no racks in it, the stored value is returned whole.
    // Below this point base.split therefore exists whenever head is absent.
    if (!head && !base.split) {
        current.whole = base.text;
        return current;
    }

    Query rows(db, "SELECT slot, state_json FROM workspace_journal_racks WHERE sequence > ?1 ORDER BY sequence");
    rows.bind(1, base.sequence);
    std::map<Slot, std::optional<size_t>> changed; // slot -> its text in journal_texts, or removed
    while (rows.step()) {
        Slot slot = static_cast<Slot>(rows.integer(0));
        if (rows.is_null(1)) {
            // A null state marks the rack as removed. A later row for the same slot overwrites an
            // earlier one.
            changed[slot] = std::nullopt;
        } else {
            current.journal_texts.emplace_back(rows.text(1));
            changed[slot] = current.journal_texts.size() - 1;
        }
    }
    if (rows.failed()) return rows.failure();

    Query highest(db, "SELECT MAX(slot) FROM workspace_journal_racks");
    // The next slot is past any slot ever journalled, including folded history, as well as past
    // every slot in the old and new orders. For example, a largest slot of 7 gives 8, and an empty
    // table gives 0.
    Slot next = highest.step() && !highest.is_null(0) ? static_cast<Slot>(highest.integer(0)) + 1 : 0;
    for (Slot slot : base.order) next = std::max(next, slot + 1);

    current.pieces.head = head ? std::move(*head) : base.split->head;
    current.pieces.order = order ? std::move(*order) : base.order;
    for (Slot slot : current.pieces.order) {
        next = std::max(next, slot + 1);
        std::string_view text;
        if (auto found = changed.find(slot); found != changed.end()) {
            // A slot changed after the checkpoint takes its journal text, and a slot removed but
            // still in the order makes the journal damaged. Unchanged slots fall back to the
            // checkpoint's racks.
            if (!found->second) return damaged_journal("a removed rack is still listed");
            text = current.journal_texts[*found->second];
        } else if (auto kept = base.racks.find(slot); kept != base.racks.end()) {
            text = kept->second;
        } else {
            return damaged_journal("rack " + std::to_string(slot) + " has no stored text");
        }
        current.pieces.racks.push_back(text);
        current.ids.push_back(stored_rack_member(text, "id"));
    }
    current.next_slot = next;
    return current;
}

Result<Database> open_journal_database(bool quiet) {
    auto paths = storage_paths();
    if (!paths) return paths.failure();
    auto db = initialise_database(paths->database);
    if (!db) return db.failure();
    // Durable from the answer on: the log is flushed at every commit.
    if (Status full = exec(*db, "PRAGMA synchronous = FULL"); !full) return full.failure();
    if (quiet) {
        // Copying the log into the database is left to the whole writes, away from the saves.
        if (Status manual = exec(*db, "PRAGMA wal_autocheckpoint = 0"); !manual) return manual.failure();
        // This option stops this connection from checkpointing the log when it closes. Its result
        // is not checked.
        sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    return db;
}

Result<int64_t> append_journal_entry(const Database &db, const JournalEntry &entry, int64_t expected) {
    // BEGIN IMMEDIATE takes the write lock at the start, so no other writer can move the sequence
    // between the check and the insert.
    Transaction writing(db, "BEGIN IMMEDIATE");
    if (!writing.begun()) return writing.begun().failure();
    // When the journal has moved on, the answer is 0 and nothing is inserted.
    if (journal_sequence(db) != expected) return int64_t{0};

    // bytes counts the description, the head, the order text and the rack texts. A removed rack
    // counts 0.
    int64_t bytes = static_cast<int64_t>(entry.description.size() + entry.head.size());
    std::optional<std::string> order;
    if (entry.order) {
        order = order_text(*entry.order);
        bytes += static_cast<int64_t>(order->size());
    }
    for (const auto &rack : entry.racks) bytes += static_cast<int64_t>(rack.text ? rack.text->size() : 0);

    Query insert(db, "INSERT INTO workspace_journal (saved_at_ms, description, head, rack_order, bytes) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, now_ms()).bind(2, entry.description).bind(3, entry.head).bind(4, order).bind(5, bytes);
    if (!insert.run()) return storage_failure(db);
    // The new row's rowid is taken as the change's sequence number.
    const int64_t sequence = sqlite3_last_insert_rowid(db.handle());

    Query rack(db, "INSERT INTO workspace_journal_racks "
                   "(sequence, slot, rack_id, rack_name, state_json, before_known) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (const auto &change : entry.racks) {
        // One prepared statement is reset and rebound for each rack.
        rack.reset();
        rack.bind(1, sequence)
            .bind(2, static_cast<int64_t>(change.slot))
            .bind(3, change.rack_id)
            .bind(4, change.rack_name)
            .bind(5, change.text)
            .bind(6, int64_t{change.is_new ? 1 : 0});
        if (!rack.run()) return storage_failure(db);
    }
    if (Status committed = writing.commit(); !committed) return committed.failure();
    return sequence;
}

Status restart_journal(const Database &db) {
    // Computed before the deletes, so numbering continues one past the newest sequence. It runs in
    // the caller's transaction.
    const int64_t sequence = journal_sequence(db) + 1;
    if (Status rows = exec(db, "DELETE FROM workspace_journal_racks"); !rows) return rows;
    if (Status entries = exec(db, "DELETE FROM workspace_journal"); !entries) return entries;
    if (Status order = delete_metadata(db, "checkpoint_order"); !order) return order;
    return set_metadata(db, "checkpoint_sequence", std::to_string(sequence));
}

bool checkpoint_is_current(const Checkpoint &checkpoint, const JournalPosition &position) {
    // The checkpoint is current only when it is stored, has racks and sits at the newest sequence.
    return checkpoint.stored && checkpoint.split && checkpoint.sequence == position.sequence;
}

std::string_view checkpoint_text(const Checkpoint &checkpoint) { return checkpoint.text; }

} // namespace velmora
