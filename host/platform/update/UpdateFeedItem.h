#pragma once

#include "host/UpdateRelease.h"

#include <QByteArray>
#include <QString>

namespace host {

// One release of the update feed: what the vetting reads, plus the archive's Ed25519
// signature and where its release notes are.
struct UpdateFeedItem {
    UpdateRelease release;
    // 64 raw bytes.
    QByteArray archiveSignature;
    QString releaseNotesLink;
};

} // namespace host
