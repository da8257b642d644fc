// Saves that send only what changed since the last save through this process. The
// stored text of every rack of that save is kept in memory under a name (its base);
// a later save names each unchanged rack by its place in the base, so that neither
// the page nor the host writes or reads those racks again. The stored text, files
// and snapshots are exactly those of save_workspace for the same Workspace.
#pragma once

#include <string>

#include "json_text.h"
#include "result.h"

namespace velmora {

// `args`: {"base": text, "head": the Workspace with an empty "racks" list,
// "racks": [each rack as its place in the base (a whole number) or as [rack]]}.
// Answers {"base": the new base's name} once stored, or {"base": null}, storing
// nothing, when a place refers to a base this process does not keep (an older
// save, or another process's): the caller then sends every rack as itself.
Result<std::string> save_workspace_changes(const json::Document &document, const json::Value &args);

// Keeps the racks of the stored Workspace as a new base and answers {"base": its
// name}, or {"base": null} when nothing is stored: a page that has just loaded the
// Workspace can then send its first save as changes too.
Result<std::string> keep_stored_workspace();

// Drops the kept racks, so the next save must send every rack.
void forget_kept_racks();

} // namespace velmora
