#pragma once

#include <QLabel>
#include <QList>

// A centred, wrapping line of the screen's own texts in which some runs are links. Activating a
// link emits `linkActivated` with the target of its run.
class LoginLinkLine : public QLabel {
    Q_OBJECT

public:
    struct Run {
        QString text;
        QString target; // empty: plain text
    };

    LoginLinkLine(const QString& name, QWidget* parent);

    // The runs one after another, `separator` between each two.
    void setRuns(const QList<Run>& runs, const QString& separator);
};
