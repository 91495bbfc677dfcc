/*
 * Builds the editing dialog from an optional preset and turns its widgets back into a preset on
 * save. The rows on screen are the only working copy of the terms: the row layout gives their
 * number and order, and save() reads the fields from it by object name. The preset passed in
 * supplies the starting values and the id and is never altered. A result exists only after
 * validation succeeded, and ask() wraps the showing, the waiting and the fetching of that result.
 */
#include "app/screens/terminology/PresetEditor.h"

#include "app/core/LanguageSupport.h"
#include "app/design_system/ButtonVariant.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/AppLocalizations.h"
#include "app/screens/DialogResult.h"

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace {

// Shared by every row, and so are the names of the fields inside it, so a lookup for a term field
// must start from its own row and not from the dialog.
const char* const kTermRowName = "preset-term-row";

void fillLanguages(QComboBox* box, const QStringList& codes, const QString& chosen,
                   const AppLocalizations* texts) {
    for (const QString& code : codes) {
        box->addItem(LanguageSupport::instance().getDisplayName(code, texts), code);
    }
    // findData gives -1 for a code that is not in the list; qMax turns that into 0, so the first
    // language is selected instead of none. Saving such a preset then stores that first language.
    box->setCurrentIndex(qMax(0, box->findData(chosen)));
}

} // namespace

PresetEditor::PresetEditor(std::optional<TerminologyPreset> preset, bool chinese, QWidget* parent)
    : QDialog(parent)
    , m_preset(std::move(preset))
    , m_chinese(chinese)
    , m_name(new QLineEdit(this))
    , m_source(new QComboBox(this))
    , m_target(new QComboBox(this))
    , m_rows(new QVBoxLayout)
    , m_error(new QLabel(this))
    , m_add(new QPushButton(this)) {
    const auto pick = [chinese](const char* en, const char* zh) {
        return QString::fromUtf8(chinese ? zh : en);
    };
    setObjectName(QStringLiteral("preset-editor"));
    setWindowTitle(pick("Edit terminology preset", "编辑术语预设"));
    const AppLocalizations* texts = AppLocalizations::of(parent);

    m_name->setObjectName(QStringLiteral("preset-name"));
    m_name->setPlaceholderText(pick("Preset name", "预设名称"));
    m_name->setText(m_preset ? m_preset->name : QString());
    m_source->setObjectName(QStringLiteral("preset-source"));
    m_target->setObjectName(QStringLiteral("preset-target"));
    m_source->setToolTip(pick("Source language", "源语言"));
    m_target->setToolTip(pick("Target language", "目标语言"));
    // Only the source list offers "auto"; the target has to be a concrete language.
    QStringList sources{QStringLiteral("auto")};
    sources << LanguageSupport::languageCodes();
    fillLanguages(m_source, sources, m_preset ? m_preset->sourceLanguage : QStringLiteral("en"),
                  texts);
    fillLanguages(m_target, LanguageSupport::languageCodes(),
                  m_preset ? m_preset->targetLanguage : QStringLiteral("zh"), texts);
    for (QComboBox* box : {m_source, m_target}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
    }
    // Each box under its own visible label, the arrow between the boxes.
    auto* direction = new QGridLayout;
    direction->setHorizontalSpacing(8);
    direction->setVerticalSpacing(4);
    const struct {
        QComboBox* box;
        const char* name;
        int column;
    } boxes[] = {{m_source, "preset-source-label", 0}, {m_target, "preset-target-label", 2}};
    for (const auto& entry : boxes) {
        auto* label = new QLabel(entry.box->toolTip(), this);
        label->setObjectName(QString::fromLatin1(entry.name));
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(entry.box);
        direction->addWidget(label, 0, entry.column);
        direction->addWidget(entry.box, 1, entry.column);
        direction->setColumnStretch(entry.column, 1);
    }
    direction->addWidget(new QLabel(QStringLiteral("→"), this), 1, 1);

    auto* rowsHost = new QWidget;
    auto* rowsColumn = new QVBoxLayout(rowsHost);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    // m_rows holds nothing but term rows. The stretch that pushes them to the top belongs to the
    // outer column, because termRows() and save() treat every item of m_rows as a row.
    rowsColumn->addLayout(m_rows);
    rowsColumn->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(rowsHost);

    m_error->setObjectName(QStringLiteral("preset-error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, OrvantaTokens::of(parent).danger);
    m_error->setPalette(errorPalette);
    m_error->hide();

    m_add->setObjectName(QStringLiteral("preset-add-term"));
    m_add->setText(QStringLiteral("+ ") + pick("Add term", "添加术语"));
    setButtonVariant(m_add, ButtonVariant::text);
    // Buttons in a QDialog are auto-default unless told otherwise, and a focused one would then
    // take the Enter key. With this off here and on Cancel, Enter in a text field goes to Save.
    m_add->setAutoDefault(false);
    auto* cancel = new QPushButton(pick("Cancel", "取消"), this);
    cancel->setObjectName(QStringLiteral("preset-cancel"));
    setButtonVariant(cancel, ButtonVariant::text);
    cancel->setAutoDefault(false);
    auto* saveButton = new QPushButton(pick("Save", "保存"), this);
    saveButton->setObjectName(QStringLiteral("preset-save"));
    setButtonVariant(saveButton, ButtonVariant::filled);
    saveButton->setDefault(true);
    auto* actions = new QHBoxLayout;
    actions->addWidget(m_add);
    actions->addStretch();
    actions->addWidget(cancel);
    actions->addWidget(saveButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_name);
    layout->addLayout(direction);
    layout->addWidget(scroll, 1);
    layout->addWidget(m_error);
    layout->addLayout(actions);
    setFixedWidth(kContentWidth);
    const QScreen* screen =
        parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const int height = screen ? int(screen->availableGeometry().height() * 0.6) : 450;
    // The share of the screen is held between 220 and 450, then 120 is added. An available height
    // of 600 gives 360 and a dialog of 480; 1000 gives 600, cut to 450, and a dialog of 570; 300
    // gives 180, raised to 220, and a dialog of 340.
    setFixedHeight(qBound(220, height, 450) + 120);

    // A new preset starts with one blank row, while an existing one without phrases opens with no
    // rows at all.
    if (m_preset) {
        for (const TerminologyPhrase& phrase : m_preset->phrases) {
            addTermRow(phrase.source, phrase.target);
        }
    } else {
        addTermRow();
    }
    connect(m_add, &QPushButton::clicked, this, [this] { addTermRow(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, &PresetEditor::save);
    m_name->setFocus(Qt::OtherFocusReason);
}

int PresetEditor::termRows() const {
    return m_rows->count();
}

// The limit is checked here as well as through the button, so filling from a stored preset or
// calling from outside cannot exceed it either; a call at the limit does nothing.
void PresetEditor::addTermRow(const QString& source, const QString& target) {
    if (termRows() >= TerminologyPreset::kMaxPhrases) {
        return;
    }
    const auto pick = [this](const char* en, const char* zh) {
        return QString::fromUtf8(m_chinese ? zh : en);
    };
    auto* row = new QWidget;
    row->setObjectName(QString::fromLatin1(kTermRowName));
    auto* sourceField = new QLineEdit(source, row);
    sourceField->setObjectName(QStringLiteral("preset-term-source"));
    sourceField->setPlaceholderText(pick("Source term", "源词"));
    auto* targetField = new QLineEdit(target, row);
    targetField->setObjectName(QStringLiteral("preset-term-target"));
    targetField->setPlaceholderText(pick("Translation", "译法"));
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("preset-term-remove"));
    remove->setText(QStringLiteral("✕"));
    remove->setToolTip(pick("Remove term", "移除术语"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(sourceField, 1);
    line->addWidget(targetField, 1);
    line->addWidget(remove);
    m_rows->addWidget(row);
    connect(remove, &QToolButton::clicked, this, [this, row] {
        // The row has to leave the layout before updateAddButton() counts, otherwise removing a
        // term from a full list would leave the add button disabled.
        m_rows->removeWidget(row);
        // Out of the dialog at once; deleted once its own click has returned.
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
        updateAddButton();
    });
    updateAddButton();
}

void PresetEditor::updateAddButton() {
    m_add->setEnabled(termRows() < TerminologyPreset::kMaxPhrases);
}

void PresetEditor::save() {
    TerminologyPreset preset;
    if (m_preset) {
        // An edited preset keeps its id so that the caller can find and replace the stored one. A
        // new preset takes the current time in microseconds as its id.
        preset.id = m_preset->id;
    } else {
        using namespace std::chrono;
        preset.id = QString::number(
            duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
    }
    // Only the name is trimmed. The terms go to validate() exactly as typed, blank rows included.
    preset.name = m_name->text().trimmed();
    preset.sourceLanguage = m_source->currentData().toString();
    preset.targetLanguage = m_target->currentData().toString();
    for (int i = 0; i < m_rows->count(); ++i) {
        QWidget* row = m_rows->itemAt(i)->widget();
        preset.phrases.append(
            {row->findChild<QLineEdit*>(QStringLiteral("preset-term-source"))->text(),
             row->findChild<QLineEdit*>(QStringLiteral("preset-term-target"))->text()});
    }
    // The dialog stays open with all its fields untouched, so the user can correct the input and
    // save again; m_result is still empty at this point.
    if (const std::optional<QString> message = preset.validate(m_chinese)) {
        m_error->setText(*message);
        m_error->show();
        return;
    }
    m_result = preset;
    accept();
}

QCoro::Task<std::optional<TerminologyPreset>>
PresetEditor::ask(QWidget* parent, std::optional<TerminologyPreset> preset, bool chinese) {
    auto* dialog = new PresetEditor(std::move(preset), chinese, parent);
    // The dialog frees itself once closed, so it is held through a QPointer after the wait. A
    // dialog already gone, for instance together with its parent, yields nothing, just like a
    // cancelled one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<PresetEditor> closed = co_await awaitDialog(dialog);
    co_return closed ? closed->result() : std::nullopt;
}
