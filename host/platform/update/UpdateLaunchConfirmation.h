#pragma once

namespace host {

// A copy started by the update helper tells it that it is up, once its window is wired, by
// writing one byte to the descriptor the helper names in ORVANTA_UPDATE_READY_FD; the helper
// rolls the update back when no byte comes. Elsewhere it does nothing.
class UpdateLaunchConfirmation {
public:
    static void confirm();
};

} // namespace host
