#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace host {

// A failure of a platform call: the error domain, its integer code and a readable
// description. Only the domain and code ever leave the host; the description is shown solely
// as the message of a failed stop.
class NativeError : public std::runtime_error {
public:
    NativeError(QString domain, std::int64_t code, QString description)
        : std::runtime_error(description.toStdString())
        , m_domain(std::move(domain))
        , m_code(code)
        , m_description(std::move(description)) {}

    const QString& domain() const { return m_domain; }
    std::int64_t code() const { return m_code; }
    const QString& description() const { return m_description; }

private:
    QString m_domain;
    std::int64_t m_code;
    QString m_description;
};

} // namespace host
