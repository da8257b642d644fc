// Saves that send only what changed since the last save. The host keeps no copy of
// the racks: a base names a point of the change journal (journal.h), whose order of
// racks this process keeps in memory, and a later save names each unchanged rack by its
// place in that order. Only the changed racks are appended to the journal; reading
// joins exactly the stored text a whole save of the same Workspace writes.
#pragma once

#include <string>
#include <string_view>

#include "json_text.h"
#include "result.h"

namespace velmora {

inline constexpr std::string_view default_change_description = "Workspace saved";

// `args`: {"base": text, "head": the Workspace with an empty "racks" list,
// "racks": [each rack as its place in the base (a whole number) or as [rack]],
// "description": a short text naming the change (optional)}.
// Answers {"base": the new base's name} once stored, or {"base": null}, storing
// nothing, when a place refers to a base that is not the journal's newest point
// (an older save, or another process's): the caller then sends every rack as itself.
Result<std::string> save_workspace_changes(const json::Document &document, const json::Value &args);

// Journals a whole Workspace (an object with a racks list) as one change, every rack
// sent in full; racks keep their history where their ids match.
Status save_whole_workspace_as_change(const json::Value &state, bool lone_surrogates, std::string_view description);

// Names the journal's newest point as a base and answers {"base": its name}, or
// {"base": null} when no Workspace with racks is stored: a page that has just loaded
// the Workspace can then send its first save as changes too.
Result<std::string> keep_stored_workspace();

// Keeps the point just read by another reader (the start-up's load_workspace), so that
// keep_stored_workspace need not read the whole Workspace again.
void remember_read_point(const struct CurrentWorkspace &current);

// Forgets the order of racks kept, so the next save must send every rack (or the
// order is read again from the database).
void forget_kept_racks();

} // namespace velmora
