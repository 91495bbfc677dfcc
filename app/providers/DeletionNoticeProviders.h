#pragma once

#include "toolkit/state/Provider.h"

#include <variant>

// The account's deletion-notice cells. The root watches the registration while signed in
// and the notice handling otherwise; both are released when the root stops watching them.
// They hold nothing yet: the deletion-notice service fills them in.
inline const toolkit::state::Provider<std::monostate>
    deletionNoticeRegistrationProvider([](toolkit::state::Ref&) { return std::monostate{}; },
                                       QStringLiteral("deletionNoticeRegistrationProvider"),
                                       toolkit::state::autoDispose);

inline const toolkit::state::Provider<std::monostate>
    deletionNoticeLifecycleProvider([](toolkit::state::Ref&) { return std::monostate{}; },
                                    QStringLiteral("deletionNoticeLifecycleProvider"),
                                    toolkit::state::autoDispose);
