#pragma once

#include "app/models/account/ProcessingPurpose.h"

#include <QString>

class QWidget;

// The texts of the processing-consent dialog and its error messages, in English or Chinese.
struct ConsentCopy {
    QString realtimeAudioTitle;
    QString aiSummaryTitle;
    QString realtimeAudioDescription;
    QString aiSummaryDescription;
    QString providersLabel;
    QString regionLabel;
    QString providerVersionLabel;
    QString agreement;
    QString recordingRights;
    QString policyLink;
    QString decline;
    QString allow;
    QString requirementError;
    QString recordError;

    QString title(ProcessingPurpose purpose) const;
    QString description(ProcessingPurpose purpose) const;

    static const ConsentCopy& english();
    static const ConsentCopy& chinese();
    // Chinese when the interface language in effect is Chinese.
    static const ConsentCopy& of(const QWidget* context);
};
