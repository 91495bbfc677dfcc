#pragma once

#include "toolkit/plugins/url_launcher/UrlLauncher.h"

#include <QList>

#include <stdexcept>

namespace toolkit {

// For tests: records every address it is asked to open and answers as scripted, without
// starting anything. `setFailure(true)` makes the call itself fail, as a broken plug-in would.
class FakeUrlLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> launch(const QUrl& url) override {
        if (m_fails) {
            throw std::runtime_error("url launcher unavailable");
        }
        m_launched.append(url);
        co_return m_result;
    }

    void setResult(bool opened) { m_result = opened; }
    void setFailure(bool fails) { m_fails = fails; }
    const QList<QUrl>& launched() const { return m_launched; }

private:
    QList<QUrl> m_launched;
    bool m_result = true;
    bool m_fails = false;
};

} // namespace toolkit
