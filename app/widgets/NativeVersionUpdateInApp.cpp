/*
 * Packs the host updater into two callbacks for the update dialog, one that runs a check and one
 * that builds the state panel.
 */
#include "app/widgets/NativeVersionUpdateInApp.h"

#include "app/providers/NativeDesktopUpdateProviders.h"
#include "app/widgets/NativeDesktopUpdateSettings.h"
#include "app/widgets/VersionUpdateDialog.h"
#include "toolkit/state/ProviderContainer.h"

VersionUpdateInApp nativeVersionUpdateInApp(toolkit::state::Ref& ref) {
    std::shared_ptr<NativeDesktopUpdateNotifier> updates =
        ref.notifierPtr(nativeDesktopUpdateProvider);
    const bool showActions = ref.watch(usesWindowsInAppUpdatesProvider);
    // The panel callback keeps this raw pointer, so the container must outlive the returned value.
    toolkit::state::ProviderContainer* container = &ref.container();
    return VersionUpdateInApp{
        [updates]() -> QCoro::Task<bool> {
            // The await binds tighter than the comparison: true means unavailable, and every other
            // result gives false.
            co_return co_await updates->checkMacUpdate() == MacUpdateActionResult::unavailable;
        },
        [container, showActions](QWidget* parent) -> QWidget* {
            return new NativeDesktopUpdateSettings(*container, showActions, {}, parent);
        }};
}
