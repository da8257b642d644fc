// The history of changes and the restores from it: the Workspace's pieces as they stood
// just before a change, from the journal and, where needed, the checkpoint.
#include <algorithm>
#include <memory>

#include "data_dir.h"
#include "journal.h"
#include "journal_sql.h"
#include "json_text.h"

namespace velmora {

using namespace journal_sql;

namespace {

// The Workspace's pieces as they stood just after change `sequence` (0 and below: before
// the oldest change kept), read from the journal and, where needed, the checkpoint.
class HistoryReader {
public:
    // Keeps only a reference, so the Database must outlive the reader. Each caller opens a
    // transaction before building one, so that all of the reader's queries see a single state of
    // the database.
    explicit HistoryReader(const Database &db) : db_(db) {}

    // The head is taken from the newest entry at or below `sequence`. For example, with entries 5,
    // 7 and 9 and a sequence of 6, the head of entry 5 is used. With a sequence of 3, no entry
    // qualifies, so the head falls back to the state before the oldest change.
    Result<std::string> head_after(int64_t sequence) {
        Query entry(db_, "SELECT head FROM workspace_journal WHERE sequence <= ?1 ORDER BY sequence DESC LIMIT 1");
        entry.bind(1, sequence);
        if (entry.step()) return std::string(entry.text(0));
        auto before = before_oldest();
        if (!before) return before.failure();
        return before->first;
    }

    // Entries whose rack_order is NULL are skipped, so the order comes from the newest entry at or
    // below `sequence` that stored one. If none stored one, the order falls back to the state
    // before the oldest change.
    Result<std::vector<Slot>> order_after(int64_t sequence) {
        Query entry(db_, "SELECT rack_order FROM workspace_journal WHERE sequence <= ?1 AND rack_order IS NOT NULL "
                         "ORDER BY sequence DESC LIMIT 1");
        entry.bind(1, sequence);
        if (entry.step()) return parse_order(entry.text(0));
        auto before = before_oldest();
        if (!before) return before.failure();
        return before->second;
    }

    // The rack's text, or nothing when it did not exist then.
    Result<std::optional<std::string>> rack_after(int64_t sequence, Slot slot) {
        // Three sources are tried in turn. First, the slot's newest row at or below `sequence`,
        // where a NULL state_json means the rack was gone. Second, the before_json of the slot's
        // first later row, if before_known is 1. Third, the checkpoint's rack under that slot,
        // where no entry means no rack.
        Query latest(db_, "SELECT state_json FROM workspace_journal_racks WHERE slot = ?1 AND sequence <= ?2 "
                          "ORDER BY sequence DESC LIMIT 1");
        latest.bind(1, static_cast<int64_t>(slot)).bind(2, sequence);
        if (latest.step()) return latest.optional_text(0);
        Query first(db_, "SELECT before_known, before_json, sequence FROM workspace_journal_racks WHERE slot = ?1 "
                         "AND sequence > ?2 ORDER BY sequence LIMIT 1");
        first.bind(1, static_cast<int64_t>(slot)).bind(2, sequence);
        // A later row whose before_known is 0 says nothing about the earlier text, so the lookup
        // falls through to the checkpoint.
        if (first.step() && first.integer(0) == 1) return first.optional_text(1);
        auto checkpoint = checkpoint_racks();
        if (!checkpoint) return checkpoint.failure();
        auto kept = (*checkpoint)->racks.find(slot);
        if (kept == (*checkpoint)->racks.end()) return std::optional<std::string>{};
        return std::optional<std::string>{std::string(kept->second)};
    }

private:
    // The checkpoint is read at most once per reader and cached in checkpoint_. Because the cached
    // object lives as long as the reader, the views in its racks map stay readable for every later
    // rack_after call.
    Result<Checkpoint *> checkpoint_racks() {
        if (!checkpoint_) {
            auto read = read_checkpoint(db_);
            if (!read) return read.failure();
            checkpoint_ = std::move(*read);
        }
        return checkpoint_.get();
    }

    // The head and order before the oldest change kept.
    Result<std::pair<std::string, std::vector<Slot>>> before_oldest() {
        // The oldest entry's before_head and before_order are used when before_head is set. An
        // empty before_head means nothing restorable was stored, so it is a failure. When there
        // are no entries or before_head is NULL, the checkpoint's split head and order are used
        // instead. A checkpoint that could not be split is also a failure.
        Query oldest(db_, "SELECT sequence, before_head, before_order FROM workspace_journal ORDER BY sequence LIMIT 1");
        if (oldest.step() && !oldest.is_null(1)) {
            if (oldest.text(1).empty()) return no_longer_kept();
            return std::pair{std::string(oldest.text(1)), parse_order(oldest.text(2))};
        }
        auto checkpoint = checkpoint_racks();
        if (!checkpoint) return checkpoint.failure();
        if (!(*checkpoint)->split) return no_longer_kept();
        return std::pair{(*checkpoint)->split->head, (*checkpoint)->order};
    }

    static Failure no_longer_kept() {
        return Failure{"The workspace as it was before this change is no longer kept"};
    }

    const Database &db_;
    std::shared_ptr<Checkpoint> checkpoint_;
};

// Each call resolves the storage paths and opens, or initialises, its own database connection.
Result<Database> open_for_history() {
    auto paths = storage_paths();
    if (!paths) return paths.failure();
    return initialise_database(paths->database);
}

// When no row is found, a failed query returns the database's own failure. Otherwise the rack
// simply had no row in this change, which gets its own message.
Result<Slot> slot_of_change(const Database &db, int64_t sequence, const std::string &rack_id) {
    Query slot(db, "SELECT slot FROM workspace_journal_racks WHERE sequence = ?1 AND rack_id = ?2 LIMIT 1");
    slot.bind(1, sequence).bind(2, rack_id);
    if (slot.step()) return static_cast<Slot>(slot.integer(0));
    if (slot.failed()) return slot.failure();
    return Failure{"This change did not touch that rack"};
}

} // namespace

// Lists at most `limit` changes, newest first, below `before`; a `before` of 0 or less starts from
// the newest. A non-empty rack_id keeps only changes that have a row for that rack. For each
// change, the output lists at most four racks and adds rackCount as the full number of racks.
Result<std::string> list_workspace_changes(int64_t before, size_t limit, const std::string &rack_id) {
    auto db = open_for_history();
    if (!db) return db.failure();
    // The transaction is never committed, so it only holds one consistent view for the entries and
    // their rack rows and is rolled back when the function returns.
    Transaction reading(*db, "BEGIN");
    const char *sql = rack_id.empty()
                          ? "SELECT sequence, saved_at_ms, description FROM workspace_journal "
                            "WHERE (?1 <= 0 OR sequence < ?1) ORDER BY sequence DESC LIMIT ?2"
                          : "SELECT sequence, saved_at_ms, description FROM workspace_journal j "
                            "WHERE (?1 <= 0 OR sequence < ?1) AND EXISTS (SELECT 1 FROM workspace_journal_racks r "
                            "WHERE r.sequence = j.sequence AND r.rack_id = ?3) ORDER BY sequence DESC LIMIT ?2";
    Query entries(*db, sql);
    // One extra row is asked for so that "more" can be known without a second query. For example,
    // with a limit of 20, up to 21 rows are fetched. If the 21st arrives, the loop stops and
    // "more" becomes true.
    entries.bind(1, before).bind(2, static_cast<int64_t>(limit + 1));
    if (!rack_id.empty()) entries.bind(3, std::string_view(rack_id));
    // removed is true when the rack's state after the change is NULL. added is true when the text
    // before the change is known to be absent.
    Query racks(*db, "SELECT rack_id, rack_name, state_json IS NULL, before_known AND before_json IS NULL "
                     "FROM workspace_journal_racks WHERE sequence = ?1 ORDER BY rowid LIMIT 4");
    Query count(*db, "SELECT COUNT(*) FROM workspace_journal_racks WHERE sequence = ?1");
    std::string out = "{\"entries\":[";
    size_t listed = 0;
    bool more = false;
    while (entries.step()) {
        if (listed == limit) {
            more = true;
            break;
        }
        const int64_t sequence = entries.integer(0);
        if (listed++) out += ',';
        out += "{\"sequence\":" + std::to_string(sequence) + ",\"savedAt\":" + std::to_string(entries.integer(1)) +
               ",\"description\":";
        json::append_quoted(out, entries.text(2));
        out += ",\"racks\":[";
        // The rack and count statements are prepared once and reset per entry. reset also clears
        // the bindings, so the sequence must be bound again each time.
        racks.reset();
        racks.bind(1, sequence);
        for (int i = 0; racks.step(); ++i) {
            if (i) out += ',';
            out += "{\"id\":";
            json::append_quoted(out, racks.text(0));
            out += ",\"name\":";
            json::append_quoted(out, racks.text(1));
            out += std::string(",\"removed\":") + (racks.integer(2) ? "true" : "false") +
                   ",\"added\":" + (racks.integer(3) ? "true" : "false") + "}";
        }
        count.reset();
        count.bind(1, sequence);
        out += "],\"rackCount\":" + std::to_string(count.step() ? count.integer(0) : 0) + "}";
    }
    if (entries.failed()) return entries.failure();
    return out + "],\"more\":" + (more ? "true" : "false") + "}";
}

// The state before change `sequence` is the state after `sequence - 1`. For example, asking about
// change 12 reads the state as it stood after 11. A rack that did not exist then yields null for
// both rack and place.
Result<std::string> load_rack_before_change(int64_t sequence, const std::string &rack_id) {
    auto db = open_for_history();
    if (!db) return db.failure();
    Transaction reading(*db, "BEGIN");
    auto slot = slot_of_change(*db, sequence, rack_id);
    if (!slot) return slot.failure();
    HistoryReader history(*db);
    auto text = history.rack_after(sequence - 1, *slot);
    if (!text) return text.failure();
    if (!*text) return std::string("{\"rack\":null,\"place\":null}");
    // Here a failure to read the order is not returned. It only leaves place as null.
    auto order = history.order_after(sequence - 1);
    std::string place = "null";
    if (order) {
        auto at = std::find(order->begin(), order->end(), *slot);
        // place is the slot's zero-based position in the order then. For example, with slot 7 in
        // an order of 3,7,1, place is 1.
        if (at != order->end()) place = std::to_string(at - order->begin());
    }
    auto rack = json::compact_text(**text);
    if (!rack) return rack.failure();
    return "{\"rack\":" + *rack + ",\"place\":" + place + "}";
}

// Rebuilds the whole Workspace text as it stood after `sequence - 1`, using the head and then each
// rack in the order of that time. A slot that is listed in that order but has no text counts as a
// damaged journal.
Result<std::string> load_workspace_before_change(int64_t sequence) {
    TrimAfter trim;
    auto db = open_for_history();
    if (!db) return db.failure();
    Transaction reading(*db, "BEGIN");
    HistoryReader history(*db);
    auto head = history.head_after(sequence - 1);
    if (!head) return head.failure();
    auto order = history.order_after(sequence - 1);
    if (!order) return order.failure();
    std::vector<std::string> texts;
    texts.reserve(order->size());
    for (Slot slot : *order) {
        auto text = history.rack_after(sequence - 1, slot);
        if (!text) return text.failure();
        if (!*text) return damaged_journal("rack " + std::to_string(slot) + " has no stored text");
        texts.push_back(std::move(**text));
    }
    // These views point into `texts`, so `texts` must stay alive until join_stored_text has run.
    std::vector<std::string_view> views(texts.begin(), texts.end());
    auto joined = join_stored_text(*head, views);
    if (!joined) return joined.failure();
    return json::compact_text(*joined);
}

} // namespace velmora
