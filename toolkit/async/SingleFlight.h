#pragma once

#include "toolkit/async/SharedFuture.h"

#include <functional>

namespace toolkit {

// Work that must not run twice at once: a caller while the work runs gets the running
// call's future instead of starting it again.
template <typename T = void> class SingleFlight {
public:
    SharedFuture<T> run(const std::function<QCoro::Task<T>()>& start) {
        if (m_current.isValid() && !m_current.isFinished()) {
            return m_current;
        }
        m_current = SharedFuture<T>::fromTask(start());
        return m_current;
    }

    bool isRunning() const { return m_current.isValid() && !m_current.isFinished(); }
    SharedFuture<T> current() const { return m_current; }

private:
    SharedFuture<T> m_current;
};

} // namespace toolkit
