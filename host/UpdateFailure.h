#pragma once

#include <QString>

#include <stdexcept>

namespace host {

// The one form of every updater failure: domain "com.orvanta.app.update", code 1, and the
// failure code as its description. The update channel sends the description as the error
// code and nothing else.
class UpdateFailure : public std::runtime_error {
public:
    static inline const QString kDomain = QStringLiteral("com.orvanta.app.update");
    static constexpr int kErrorCode = 1;

    explicit UpdateFailure(QString failureCode)
        : std::runtime_error(failureCode.toStdString())
        , m_code(std::move(failureCode)) {}

    // The failure code, which is the error's description.
    const QString& code() const { return m_code; }

private:
    QString m_code;
};

} // namespace host
