#pragma once

namespace quillet {

// The whole life of the process: start-up checks, the shell, the event loop. Answers the exit
// status when the start is refused or the loop ends.
int run();

}  // namespace quillet
