/*
 * Builds one line of rich text from plain and linked runs, leaving it to the owner to act on an
 * activated link.
 */
#include "app/screens/LoginLinkLine.h"

#include "app/design_system/CssColour.h"
#include "app/design_system/OrvantaTokens.h"

LoginLinkLine::LoginLinkLine(const QString& name, QWidget* parent)
    : QLabel(parent) {
    setObjectName(name);
    setTextFormat(Qt::RichText);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With this off, QLabel emits linkActivated and does not open the target itself; targets may
    // therefore be plain keys such as "terms".
    setOpenExternalLinks(false);
}

void LoginLinkLine::setRuns(const QList<Run>& runs, const QString& separator) {
    const QString colour = cssColour(OrvantaTokens::of(this).link);
    QStringList parts;
    for (const Run& run : runs) {
        // The label renders HTML, so text, target and separator are escaped: "A & B" becomes "A
        // &amp; B" and shows as typed. The multi-argument arg() fills all places in one pass, so a
        // "%1" inside a run is not replaced.
        parts << (run.target.isEmpty()
                      ? run.text.toHtmlEscaped()
                      : QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: "
                                       "none;\">%3</a>")
                            .arg(run.target.toHtmlEscaped(), colour, run.text.toHtmlEscaped()));
    }
    setText(parts.join(separator.toHtmlEscaped()));
}
