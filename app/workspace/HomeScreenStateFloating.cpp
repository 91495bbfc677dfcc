/*
 * Switches the workspace between its main and floating window forms and passes reading-size
 * requests on to the floating controller. One toggle runs at a time: m_floatingTransition is
 * raised before the first wait, and until it drops again further toggles and size requests return
 * at once.
 */
#include "app/workspace/HomeScreenState.h"

#include "app/workspace/FloatingWindowController.h"
#include "app/workspace/WorkspacePrompts.h"
#include "toolkit/core/Errors.h"

QCoro::Task<void> HomeScreenState::toggleFloatingSubtitleWindow() {
    if (m_floatingTransition) {
        co_return;
    }
    auto self = shared_from_this();
    const bool entering = !m_floatingMode;
    m_floatingTransition = true;
    m_floatingRestoreFailed = false;
    // The flag goes up before the window work on entering but comes down only after a finished
    // restore on leaving, so a failed leave still counts as floating.
    if (entering) {
        m_floatingMode = true;
    }
    notify();

    bool failed = false;
    try {
        if (!m_floating) {
            throw toolkit::StateError(QStringLiteral("No main window to float"));
        }
        if (entering) {
            co_await m_floating->enter(m_floatingReadingHeight);
        } else {
            co_await m_floating->restore();
            if (m_mounted) {
                m_floatingMode = false;
            }
        }
    } catch (...) {
        // Only noted here, because a coroutine cannot co_await inside a catch handler and the
        // rollback below has to wait for restore.
        failed = true;
    }
    if (failed) {
        if (entering && m_floating && m_floating->isFloating()) {
            try {
                co_await m_floating->restore();
            } catch (...) {
                // The notice below asks the user to try again.
            }
        }
        if (entering && m_mounted) {
            m_floatingMode = false;
        }
        if (m_mounted) {
            m_floatingRestoreFailed = true;
            // A failed enter has reset the mode by now and gets the notice; a failed leave still
            // has it set and only raises m_floatingRestoreFailed.
            if (!m_floatingMode && m_deps.prompts) {
                m_deps.prompts->showNotice(
                    pickText(QStringLiteral("Window switch did not finish. Please retry. Captions "
                                            "and recording state are retained."),
                             QStringLiteral("窗口切换未完成，请重试。转录状态和字幕已保留。")));
            }
        }
    }
    if (m_mounted) {
        m_floatingTransition = false;
        notify();
    }
}

void HomeScreenState::setFloatingReadingMode(bool expanded) {
    if (m_floatingTransition || !m_floatingMode || !m_floating) {
        return;
    }
    // A failed resize leaves the window as it is; the next request tries again.
    (void)m_floating->setReadingMode(expanded);
}

void HomeScreenState::requestFloatingHeight(double requiredHeight) {
    if (m_floatingTransition || !m_floatingMode || !m_floating) {
        return;
    }
    (void)m_floating->ensureReadingHeight(m_floatingReadingHeight, requiredHeight);
}
