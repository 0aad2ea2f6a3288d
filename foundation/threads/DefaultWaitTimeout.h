// The one general wait of the process, in milliseconds: the sleep of a paused or idle
// worker and the cap of the periodic and queue waits.
#pragma once

inline constexpr int DefaultWaitTimeout = 500;
