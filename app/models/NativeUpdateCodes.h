#pragma once

#include <QSet>
#include <QString>

// The fixed vocabularies of the host updater: failure codes that may cross into the library,
// its stages and phases, and the groups of them the update state reads.
namespace native_update_codes {

// One of the 50 codes the host may send; any other is never passed on.
bool isKnownFailure(const QString& code);
// One of the 20 updater stages.
bool isStage(const QString& stage);
// One of the 10 installer phases.
bool isPhase(const QString& phase);
// A stage in which an update is already under way, so a new check is refused as busy.
bool isUpdateUnderWay(const QString& stage);
// Failures that mean the in-app updater cannot work for this installation.
const QSet<QString>& updateUnavailableCodes();

} // namespace native_update_codes
