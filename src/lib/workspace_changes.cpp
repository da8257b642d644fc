/*
 * Stores Workspace saves in the change journal rack by rack. Kept, guarded by kept_mutex, is this
 * process's picture of the journal's newest point: its position, and the slot, id and name of each
 * rack in order. save_workspace_changes resolves each listed item either as a place in that order
 * (an unchanged rack) or as a one-rack list (a changed rack). make_entry turns these into slots,
 * and append stores the entry only if the journal is still at the kept sequence; otherwise the
 * answer is {"base":null} and Kept is reloaded on the next call. save_whole_workspace_as_change
 * finds the changed racks itself by comparing stored texts.
 */
#include "workspace_changes.h"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "data_dir.h"
#include "journal.h"
#include "whole_writes.h"
#include "workspace_store.h"

namespace velmora {
namespace {

using simdjson::dom::array;

// The value as a list, or nothing.
std::optional<array> as_list(const json::Value &value) {
    array list;
    if (value.get_array().get(list) != simdjson::SUCCESS) return std::nullopt;
    return list;
}

// A whole number at least 0, or nothing.
std::optional<uint64_t> as_place(const json::Value &value) {
    uint64_t place = 0;
    // Example: 3 gives 3, -1 gives nothing, and the double 2.5 is neither a uint64 nor an int64,
    // so it gives nothing.
    if (value.is_uint64() && value.get_uint64().get(place) == simdjson::SUCCESS) return place;
    int64_t signed_place = 0;
    if (value.is_int64() && value.get_int64().get(signed_place) == simdjson::SUCCESS && signed_place >= 0)
        return static_cast<uint64_t>(signed_place);
    return std::nullopt;
}

// What this process knows of the journal's newest point: a few bytes a rack.
struct Kept {
    bool loaded = false;
    // False when nothing is stored or the stored value is whole, so no base is offered.
    bool workspace = false; // the stored value is a Workspace with a racks list
    JournalPosition position;
    // order, ids and names run in parallel, one entry per rack in Workspace order; order holds
    // each rack's slot.
    std::vector<Slot> order;
    std::vector<std::string> ids;
    std::vector<std::string> names;
    // The next unused slot; a new rack takes it.
    Slot next_slot = 0;
};

std::mutex kept_mutex;
Kept kept;

std::string base_of(const JournalPosition &position) {
    // Example: installation "h" and sequence 7 give "h:7".
    return position.installation + ":" + std::to_string(position.sequence);
}

std::string base_answer() { return "{\"base\":\"" + base_of(kept.position) + "\"}"; }

constexpr std::string_view no_base = "{\"base\":null}";

Failure refusal(const std::string &text) { return Failure{"Command save_workspace_changes: " + text}; }

// Keeps the newest point as read; kept_mutex held.
void keep_point(const CurrentWorkspace &current) {
    kept = Kept{};
    kept.loaded = true;
    kept.position = current.position;
    kept.next_slot = current.next_slot;
    kept.workspace = current.stored && !current.whole;
    kept.order = current.pieces.order;
    kept.ids = current.ids;
    for (std::string_view rack : current.pieces.racks) kept.names.push_back(stored_rack_member(rack, "name"));
}

// Reads the newest point from the database; kept_mutex held.
Status load_kept(const Database &db) {
    // Reset first, so a failed read leaves loaded false and the next call tries again.
    kept = Kept{};
    auto current = read_current_workspace(db);
    if (!current) return current.failure();
    keep_point(*current);
    return success();
}

std::string string_member(const json::Value &value, const char *name) {
    auto found = json::member(value, name);
    if (!found || !found->is_string()) return {};
    return std::string(found->get_string().value_unsafe());
}

// One rack of a save: an unchanged one by its slot, or a changed one in full (with its
// stored text when already written).
struct Sent {
    std::optional<Slot> slot;
    std::optional<json::Value> rack;
    std::string text;
};

// Gives each changed rack its slot (the slot of the rack of the same id that was not
// named by place, else a new one) and makes the journal entry; kept_mutex held.
JournalEntry make_entry(const std::vector<Sent> &sent, std::string head, bool lone, std::string description,
                        std::vector<Slot> &order, std::vector<std::string> &ids, std::vector<std::string> &names) {
    // Racks named by place are already accounted for and must not also be reused by id.
    std::vector<bool> named(kept.order.size(), false);
    std::map<Slot, size_t> place_of;
    for (size_t i = 0; i < kept.order.size(); ++i) place_of[kept.order[i]] = i;
    for (const Sent &s : sent)
        if (s.slot) named[place_of[*s.slot]] = true;
    // A multimap keeps duplicate ids; each find plus erase claims one stored rack, so two changed
    // racks with id "a" can reuse two stored ones.
    std::multimap<std::string, size_t> free_by_id;
    for (size_t i = 0; i < kept.order.size(); ++i)
        if (!named[i] && !kept.ids[i].empty()) free_by_id.emplace(kept.ids[i], i);

    JournalEntry entry{std::move(description), std::move(head), std::nullopt, {}};
    std::vector<bool> still_there(kept.order.size(), false);
    for (const Sent &s : sent) {
        if (s.slot) {
            size_t place = place_of[*s.slot];
            still_there[place] = true;
            order.push_back(*s.slot);
            ids.push_back(kept.ids[place]);
            names.push_back(kept.names[place]);
            continue;
        }
        RackChange change;
        change.rack_id = string_member(*s.rack, "id");
        change.rack_name = string_member(*s.rack, "name");
        // Text already written by save_whole_workspace_as_change is reused; otherwise the rack is
        // written at rack depth.
        change.text = s.text.empty() ? json::write_stored_at(*s.rack, rack_depth, lone) : s.text;
        auto same = change.rack_id.empty() ? free_by_id.end() : free_by_id.find(change.rack_id);
        if (same != free_by_id.end()) {
            change.slot = kept.order[same->second];
            still_there[same->second] = true;
            free_by_id.erase(same);
        } else {
            // This advances kept.next_slot before anything is stored; append puts it back if
            // storing fails.
            change.slot = kept.next_slot++;
            change.is_new = true;
        }
        order.push_back(change.slot);
        ids.push_back(change.rack_id);
        names.push_back(change.rack_name);
        entry.racks.push_back(std::move(change));
    }
    // Each kept rack neither named nor reused by id is still listed, by slot, id and name, with an
    // empty optional and not marked new.
    for (size_t i = 0; i < kept.order.size(); ++i) {
        if (still_there[i]) continue;
        entry.racks.push_back(RackChange{kept.order[i], kept.ids[i], kept.names[i], std::nullopt, false});
    }
    // The order goes into the entry only when it changed; kept [4,5] saved as [4,5] gives none.
    if (order != kept.order) entry.order = order;
    return entry;
}

// Appends the change; answers false (storing nothing) when the journal moved on since
// the kept point. kept_mutex held.
Result<bool> append(const Database &db, const std::vector<Sent> &sent, std::string head, bool lone,
                    std::string description) {
    std::vector<Slot> order;
    std::vector<std::string> ids, names;
    // Saved because make_entry advances next_slot even when the append then fails.
    const Slot next_slot = kept.next_slot;
    JournalEntry entry = make_entry(sent, std::move(head), lone, std::move(description), order, ids, names);
    // The kept sequence is passed as the expected one; a result of 0 means the journal moved on
    // and nothing was stored.
    auto sequence = append_journal_entry(db, entry, kept.position.sequence);
    if (!sequence || *sequence == 0) {
        kept.next_slot = next_slot;
        if (!sequence) return sequence.failure();
        // This forces the next save to reload the kept point from the database.
        kept.loaded = false;
        return false;
    }
    kept.position.sequence = *sequence;
    // After an append the stored value is journalled racks, so a base exists even if there was
    // none before.
    kept.workspace = true;
    kept.order = std::move(order);
    kept.ids = std::move(ids);
    kept.names = std::move(names);
    return true;
}

// Runs `save`; a database that SQLite finds damaged is set aside (never deleted) and the
// save runs once more into a fresh one: a save that sends every rack is the user's way out
// (a restore), and it must not fail on it. kept_mutex held.
template <class Save>
auto into_sound_database(const Save &save) -> decltype(save()) {
    auto saved = save();
    // Only damage triggers the second run; any other failure is returned as it is.
    if (saved || !is_damaged_database(saved.failure())) return saved;
    auto paths = storage_paths();
    if (!paths) return paths.failure();
    if (auto aside = set_damaged_database_aside(paths->database); !aside) return aside.failure();
    // After the reset the second run starts unloaded and reads the point from the new database.
    kept = Kept{};
    return save();
}

std::string checked_description(std::string_view text) {
    // One line, and short: it is a label in a list.
    std::string line;
    // Tabs, carriage returns and newlines become spaces.
    for (char c : text) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    if (line.size() > 300) {
        size_t cut = 300;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    // Only a text left empty gets the default; one of spaces is kept.
    return line.empty() ? std::string(default_change_description) : line;
}

} // namespace

Result<std::string> save_workspace_changes(const json::Document &document, const json::Value &args) {
    auto base = json::member(args, "base");
    auto head = json::member(args, "head");
    auto listed = json::member(args, "racks");
    auto description = json::member(args, "description");
    if (!base || !base->is_string()) return refusal("argument base must be a string");
    if (!head || !head->is_object()) return refusal("argument head must be an object");
    auto head_racks = json::member(*head, "racks");
    // The head must be an object whose racks member is a list holding nothing.
    std::optional<array> empty = head_racks ? as_list(*head_racks) : std::nullopt;
    if (!empty || empty->size() != 0) return refusal("argument head must hold an empty racks list");
    std::optional<array> list = listed ? as_list(*listed) : std::nullopt;
    if (!list) return refusal("argument racks must be a list");
    if (description && !description->is_string()) return refusal("argument description must be a string");
    // The lone-surrogate flag goes through to every stored-text writer.
    const bool lone = document.has_lone_surrogates();
    const std::string named_base = document.string_text(base->get_string().value_unsafe());

    std::lock_guard lock(kept_mutex);
    bool places = false;
    // A save naming any place depends on the kept base, which a fresh database would not have, so
    // only a save sending every rack in full goes through into_sound_database.
    for (json::Value element : *list) places = places || as_place(element).has_value();
    auto run = [&]() -> Result<std::string> {
        auto db = open_journal_database(background_whole_writes_running());
        if (!db) return db.failure();
        if (!kept.loaded) {
            if (Status loaded = load_kept(*db); !loaded) return loaded.failure();
        }
        // Both the installation and the sequence must match, and the stored value must be
        // journalled racks.
        const bool base_known = kept.workspace && named_base == base_of(kept.position);
        std::vector<Sent> sent;
        std::vector<bool> used(kept.order.size(), false);
        for (json::Value element : *list) {
            std::optional<array> wrapped = as_list(element);
            // A list of any other length falls through to as_place, which rejects it.
            if (wrapped && wrapped->size() == 1) {
                sent.push_back({std::nullopt, *wrapped->begin(), {}});
            } else if (std::optional<uint64_t> place = as_place(element)) {
                // A place against an unknown base is answered as no base, not as a failure.
                if (!base_known) return std::string(no_base);
                // Places count from 0, so with 3 kept racks, 3 is refused.
                if (*place >= kept.order.size()) return refusal("a rack's place is not in the base");
                if (used[*place]) return refusal("a rack's place is named twice");
                used[*place] = true;
                sent.push_back({kept.order[*place], std::nullopt, {}});
            } else {
                return refusal("each of racks must be a place in the base (a whole number) or a list of one rack");
            }
        }
        std::string text = description
                               ? checked_description(document.string_text(description->get_string().value_unsafe()))
                               : std::string(default_change_description);
        auto appended = append(*db, sent, json::write_stored(*head, 0, nullptr, lone), lone, text);
        if (!appended) return appended.failure();
        if (!*appended) return std::string(no_base);
        return base_answer();
    };
    Result<std::string> answer = places ? run() : into_sound_database(run);
    // Only a stored change schedules a whole write; a no-base answer stored nothing.
    if (answer && *answer != no_base) after_saved_change();
    return answer;
}

Status save_whole_workspace_as_change(const json::Value &state, bool lone_surrogates, std::string_view description) {
    auto listed = json::member(state, "racks");
    std::optional<array> list = listed ? as_list(*listed) : std::nullopt;
    // Both checks are needed: a value that is not an object, or one without a racks list, is
    // refused.
    if (!state.is_object() || !list) return Failure{"Only a Workspace with a list of racks is journalled"};
    // The head: every member but the racks, which become an empty list.
    std::string head = json::write_stored(state, 0, nullptr, lone_surrogates);
    auto split = split_stored_text(head);
    if (!split) return Failure{"The stored text of the Workspace could not be split into its racks"};

    std::lock_guard lock(kept_mutex);
    return into_sound_database([&]() -> Status {
        // If the journal moves on between the read and the append, the point is read again and the
        // save is tried once more; a second miss fails.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto db = open_journal_database(background_whole_writes_running());
            if (!db) return db.failure();
            // The racks stored now, so that only those that differ are journalled as changed.
            auto current = read_current_workspace(*db);
            if (!current) return current.failure();
            keep_point(*current);
            std::multimap<std::string, size_t> stored_by_id;
            // The bound covers both lists, so ids without stored text are not indexed.
            for (size_t i = 0; i < kept.ids.size() && i < current->pieces.racks.size(); ++i)
                if (!kept.ids[i].empty()) stored_by_id.emplace(kept.ids[i], i);
            std::vector<Sent> sent;
            for (json::Value rack : *list) {
                std::string text = json::write_stored_at(rack, rack_depth, lone_surrogates);
                auto same = stored_by_id.find(string_member(rack, "id"));
                // A rack counts as unchanged only with the same id and byte-identical stored text;
                // it then goes by slot and consumes that stored rack.
                if (same != stored_by_id.end() && current->pieces.racks[same->second] == text) {
                    sent.push_back({kept.order[same->second], std::nullopt, {}});
                    stored_by_id.erase(same);
                } else {
                    sent.push_back({std::nullopt, rack, std::move(text)});
                }
            }
            auto appended = append(*db, sent, split->head, lone_surrogates, checked_description(description));
            if (!appended) return appended.failure();
            if (*appended) return success();
            kept.loaded = false;
        }
        return Failure{"The change journal kept changing while the Workspace was being saved"};
    });
}

Result<std::string> keep_stored_workspace() {
    std::lock_guard lock(kept_mutex);
    auto db = open_journal_database(background_whole_writes_running());
    if (!db) return db.failure();
    // The point read at start-up is kept unless the journal has moved on since.
    auto position = kept.loaded ? journal_position(*db) : Result<JournalPosition>(Failure{});
    const bool still_newest = position && position->sequence == kept.position.sequence &&
                              position->installation == kept.position.installation;
    if (!still_newest) {
        if (Status loaded = load_kept(*db); !loaded) return loaded.failure();
    }
    // Answers no base when the stored value is absent or whole.
    return kept.workspace ? base_answer() : std::string(no_base);
}

void remember_read_point(const CurrentWorkspace &current) {
    std::lock_guard lock(kept_mutex);
    keep_point(current);
}

void forget_kept_racks() {
    std::lock_guard lock(kept_mutex);
    // The next save reads the point from the database again.
    kept = Kept{};
}

} // namespace velmora
