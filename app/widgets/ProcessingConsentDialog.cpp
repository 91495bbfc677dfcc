/*
 * Lays out one consent requirement as a title, a scrolling column of plain text and tick boxes,
 * and a row of buttons that stays outside the scrolling part. Toggling a box runs updateAllow,
 * which works out the state of the Allow button anew from the boxes that exist. The two choice
 * buttons end the dialog through done(), while reject() and closeEvent() are overridden to leave
 * it open. The requirement is kept as a member because the policy button reads its address long
 * after construction.
 */
#include "app/widgets/ProcessingConsentDialog.h"

#include "app/design_system/ButtonVariant.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Text from the service is shown as it stands, never as markup.
QLabel* consentPlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

} // namespace

ProcessingConsentDialog::ProcessingConsentDialog(ProcessingConsentRequirement requirement,
                                                 const ConsentCopy& copy,
                                                 std::function<void(QString)> openPolicy,
                                                 QWidget* parent)
    : QDialog(parent)
    , m_requirement(std::move(requirement)) {
    // Read from the member, since the parameter of the same content has already been moved from.
    const ProcessingPurpose purpose = m_requirement.purpose;
    setModal(true);
    setWindowTitle(copy.title(purpose));

    auto* layout = new QVBoxLayout(this);
    auto* title = consentPlainLabel(copy.title(purpose), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto* content = new QWidget;
    // The fixed width gives the word-wrapped labels a known width to work out their heights from.
    content->setFixedWidth(kContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(consentPlainLabel(copy.description(purpose), content));
    column->addWidget(consentPlainLabel(copy.providersLabel + QStringLiteral(": ") +
                                            m_requirement.providers.join(QStringLiteral(", ")),
                                        content));
    column->addWidget(
        consentPlainLabel(copy.regionLabel + QStringLiteral(": ") + m_requirement.region, content));
    column->addWidget(consentPlainLabel(copy.providerVersionLabel + QStringLiteral(": ") +
                                            m_requirement.providerSetVersion,
                                        content));
    m_agreement = new QCheckBox(copy.agreement, content);
    column->addWidget(m_agreement);
    connect(m_agreement, &QCheckBox::toggled, this, &ProcessingConsentDialog::updateAllow);
    // For other purposes m_recordingRights stays null, which updateAllow takes as nothing more to
    // tick.
    if (purpose == ProcessingPurpose::realtimeAudio) {
        m_recordingRights = new QCheckBox(copy.recordingRights, content);
        column->addWidget(m_recordingRights);
        connect(m_recordingRights, &QCheckBox::toggled, this,
                &ProcessingConsentDialog::updateAllow);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(content);
    scroll->setWidgetResizable(false);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for the vertical bar is added outside the content, so the bar covers no text when it
    // appears. With a bar 14 wide the area is 480 + 14 = 494 wide, and the horizontal bar can stay
    // off.
    scroll->setFixedWidth(kContentWidth + scroll->verticalScrollBar()->sizeHint().width());
    layout->addWidget(scroll);

    auto* actions = new QHBoxLayout;
    m_policy = new QPushButton(copy.policyLink, this);
    setButtonVariant(m_policy, ButtonVariant::text);
    m_decline = new QPushButton(copy.decline, this);
    setButtonVariant(m_decline, ButtonVariant::text);
    m_allow = new QPushButton(copy.allow, this);
    // Enter does nothing through a default button that is disabled, so the keyboard cannot get
    // past the tick boxes either.
    m_allow->setDefault(true);
    actions->addWidget(m_policy);
    actions->addStretch();
    actions->addWidget(m_decline);
    actions->addWidget(m_allow);
    layout->addLayout(actions);

    // The outcome of opening the policy does not concern the dialog: it stays open.
    connect(m_policy, &QPushButton::clicked, this, [this, openPolicy = std::move(openPolicy)] {
        // An empty function is allowed; the button then does nothing.
        if (openPolicy) {
            openPolicy(m_requirement.policyUrl);
        }
    });
    // The results 0 and 1 are what the code awaiting the answer tells apart; done() emits
    // finished() with them and does not go through reject().
    connect(m_decline, &QPushButton::clicked, this, [this] { done(0); });
    connect(m_allow, &QPushButton::clicked, this, [this] { done(1); });
    // The boxes start unticked and no toggle has fired yet, so this call sets the disabled start
    // state. It has to come after m_allow is created, because updateAllow uses that pointer
    // unchecked.
    updateAllow();
}

void ProcessingConsentDialog::updateAllow() {
    // For live audio with the agreement ticked and the rights box not, this is false and Allow
    // stays disabled. Without a rights box it is true, and the agreement alone decides.
    const bool rights = !m_recordingRights || m_recordingRights->isChecked();
    m_allow->setEnabled(m_agreement->isChecked() && rights);
}

// QDialog calls this when Escape is pressed, and its own version would close the dialog with a
// result.
void ProcessingConsentDialog::reject() {
    // Escape is not a choice.
}

void ProcessingConsentDialog::closeEvent(QCloseEvent* event) {
    // An ignored close event leaves the window open, for a close() call from code as well. It does
    // not stop the parent window from destroying the dialog.
    event->ignore();
}
