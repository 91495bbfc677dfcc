#pragma once

#include <QWidget>

class LoadingStateWidget;

// The pulsing robot with "Generating <kind>..." while a summary is being made.
class AISummaryLoadingWidget : public QWidget {
    Q_OBJECT

public:
    explicit AISummaryLoadingWidget(QString typeName, QWidget* parent = nullptr);

    const QString& typeName() const { return m_typeName; }
    // The line shown, in the language of the text table in effect (Chinese without one).
    QString messageText() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();

    QString m_typeName;
    LoadingStateWidget* m_loading = nullptr;
};
