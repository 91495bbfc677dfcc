/*
 * Defines the states of the realtime connection, their log text and the outcomes of a connection
 * attempt.
 */
#pragma once

#include <QString>

// Where the realtime connection stands.
enum class WebSocketStatus { disconnected, connecting, connected, error };

// "WebSocketStatus.connected" (logs).
inline QString toString(WebSocketStatus status) {
    switch (status) {
    case WebSocketStatus::disconnected:
        return QStringLiteral("WebSocketStatus.disconnected");
    case WebSocketStatus::connecting:
        return QStringLiteral("WebSocketStatus.connecting");
    case WebSocketStatus::connected:
        return QStringLiteral("WebSocketStatus.connected");
    case WebSocketStatus::error:
        return QStringLiteral("WebSocketStatus.error");
    }
    // Reached only by a value outside the enumerators. With no default label in the switch,
    // compilers can warn when a new state lacks its case.
    return QStringLiteral("WebSocketStatus.disconnected");
}

// What a connection attempt came to.
enum class WebSocketConnectResult { alreadyConnected, failed, leaseConflict, connected };
