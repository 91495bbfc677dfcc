#pragma once

#include "app/models/TerminologyPreset.h"

#include <QCoroTask>
#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Writes one terminology preset: its name, its direction and its terms. Save checks the preset
// and keeps the dialog open with the first broken rule; Cancel and any other dismissal give
// nothing. The texts of a row are released with the row.
class PresetEditor : public QDialog {
    Q_OBJECT

public:
    static constexpr int kContentWidth = 620;

    PresetEditor(std::optional<TerminologyPreset> preset, bool chinese, QWidget* parent);

    std::optional<TerminologyPreset> result() const { return m_result; }
    int termRows() const;
    void addTermRow(const QString& source = {}, const QString& target = {});

    static QCoro::Task<std::optional<TerminologyPreset>>
    ask(QWidget* parent, std::optional<TerminologyPreset> preset, bool chinese);

private:
    void save();
    void updateAddButton();

    std::optional<TerminologyPreset> m_preset;
    bool m_chinese;
    QLineEdit* m_name;
    QComboBox* m_source;
    QComboBox* m_target;
    QVBoxLayout* m_rows;
    QLabel* m_error;
    QPushButton* m_add;
    std::optional<TerminologyPreset> m_result;
};
