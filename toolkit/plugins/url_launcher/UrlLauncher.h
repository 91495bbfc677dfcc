#pragma once

#include <QCoroTask>
#include <QUrl>

namespace toolkit {

// Opens an address in the user's default application for it (the system browser for web
// pages), outside this program. Answers whether the opener reported success; it never throws
// for an address it cannot open.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;

    virtual QCoro::Task<bool> launch(const QUrl& url) = 0;
};

} // namespace toolkit
