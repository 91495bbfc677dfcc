#pragma once

#include <QString>
#include <QUrl>

// Scheme, host and port of a service; parsed strictly from an origin text such as
// "https://host:8443". Plain http is accepted only for a loopback host, so that a local
// stand-in service can run without certificates while nothing else is reached in the clear.
class ServiceOrigin {
public:
    // Throws AppConfigError naming `source` when `text` is not a usable origin.
    static ServiceOrigin parse(const QString& text, const QString& source);
    // The https origin of a bare host name from the build settings.
    static ServiceOrigin httpsHost(const QString& host, const QString& source);

    static bool isLoopbackHost(const QString& host);

    bool isSecure() const { return m_scheme == QLatin1String("https"); }
    const QString& scheme() const { return m_scheme; }
    const QString& host() const { return m_host; }
    // -1 when the origin named none.
    int port() const { return m_port; }
    // The port in use: the one given, else the scheme's default.
    int effectivePort() const;

    // An address on this origin; `scheme` replaces the origin's own when given, `path` must be
    // absolute. The port is written out only when `explicitPort` is set or the origin named one.
    QUrl url(const QString& path, bool explicitPort, const QString& scheme = {}) const;

private:
    ServiceOrigin(QString scheme, QString host, int port)
        : m_scheme(std::move(scheme))
        , m_host(std::move(host))
        , m_port(port) {}

    QString m_scheme;
    QString m_host;
    int m_port = -1;
};
