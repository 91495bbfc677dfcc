#pragma once

#include <QString>

#include <mutex>
#include <optional>

// What the opener found out about the file, shared between the worker thread that opens it and
// the screens that say so.
class DatabaseHealth {
public:
    // The file failed its integrity check; a copy of it is at `copyPath`.
    void markDamaged(QString copyPath) {
        std::lock_guard lock(m_mutex);
        m_damagedCopy = std::move(copyPath);
    }
    // Where the copy of a damaged file is; nothing while the file is sound or not yet opened.
    std::optional<QString> damagedCopy() const {
        std::lock_guard lock(m_mutex);
        return m_damagedCopy;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<QString> m_damagedCopy;
};
