#pragma once

#include "toolkit/plugins/url_launcher/UrlLauncher.h"

#include <QString>

#include <chrono>

namespace toolkit {

// Opens addresses through the desktop's `xdg-open` helper. The helper runs with an argument
// list (no shell) and its exit status decides: 0 means the desktop accepted the address, any
// other status, a crash, a helper that cannot start or one still running after the bound
// means failure. QDesktopServices cannot tell "no default browser" apart from success.
class XdgUrlLauncher : public UrlLauncher {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

    explicit XdgUrlLauncher(QString program = QStringLiteral("xdg-open"),
                            std::chrono::milliseconds timeout = kDefaultTimeout);

    QCoro::Task<bool> launch(const QUrl& url) override;

private:
    QString m_program;
    std::chrono::milliseconds m_timeout;
};

} // namespace toolkit
