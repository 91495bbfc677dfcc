#pragma once

#include "app/core/realtime/TranscriptionStartStage.h"

#include <QString>

#include <exception>
#include <stdexcept>

#include <nlohmann/json_fwd.hpp>

class AppLocalizations;

// Why a live session failed: the pipeline stage and a machine code from a fixed set. Thrown
// and stored alike; immutable. Any code outside the known set is kept as "START_FAILED", so
// every value has a user text.
class TranscriptionStartFailure : public std::runtime_error {
public:
    TranscriptionStartFailure(TranscriptionStartStage stage, const QString& code);

    TranscriptionStartStage stage() const { return m_stage; }
    const QString& code() const { return m_code; }

    // The failure an error stands for: an existing failure keeps its own stage; a time-out is
    // "TIMEOUT", a channel error keeps its code, a socket failure is "NETWORK_ERROR", anything
    // else "START_FAILED".
    static TranscriptionStartFailure fromError(std::exception_ptr error,
                                               TranscriptionStartStage stage);
    // The failure a realtime "error" message's data stands for (always at `backend`).
    static TranscriptionStartFailure fromBackend(const nlohmann::json& data);

    static bool isKnownCode(const QString& code);

    // The user text, in Chinese when `chinese`.
    QString message(bool chinese) const;
    // The user text in the language of the text table in use (L10n::isChinese).
    QString message(const AppLocalizations* table) const;
    // "capture/STOP_PENDING": logs and the stable key of a shown failure.
    QString toString() const;

    bool operator==(const TranscriptionStartFailure& other) const {
        return m_stage == other.m_stage && m_code == other.m_code;
    }

private:
    TranscriptionStartStage m_stage;
    QString m_code;
};
