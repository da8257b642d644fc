// When the whole Workspace is written (journal.h: write_whole_workspace). In the window
// a thread of its own writes it at a calm pace, never on a save's path: the files after
// 10 minutes of work since the last whole write, and the database row as well once the
// user has made no change for 2 minutes, and at a normal close. Elsewhere (the command
// line, the tests) every saving change is followed by a whole write, as before.
#pragma once

#include <chrono>

#include "result.h"

namespace velmora {

struct WholeWritePace {
    std::chrono::milliseconds work{std::chrono::minutes(10)};
    std::chrono::milliseconds idle{std::chrono::minutes(2)};
};

void start_background_whole_writes(WholeWritePace pace = {});
bool background_whole_writes_running();

// Called once a saving change is stored: schedules the next whole write, or (without
// the background thread) makes it now. A failure of that write is not the change's:
// it is kept for the storage status.
void after_saved_change();

// Stops the thread and writes whatever is not yet whole (a normal close).
Status finish_background_whole_writes();

} // namespace velmora
