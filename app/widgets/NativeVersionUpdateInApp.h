#pragma once

struct VersionUpdateInApp;

namespace toolkit::state {
class Ref;
}

// The update dialog's in-app updater over the host's: a check through the update client
// that answers unavailable only for the codes that mean this installation cannot update
// itself, and the updater's panel without actions.
VersionUpdateInApp nativeVersionUpdateInApp(toolkit::state::Ref& ref);
