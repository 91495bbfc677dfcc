#pragma once

#include <QPointer>
#include <QWidget>

namespace toolkit {

// The view that the host puts in its window and into which the library puts its root.
// It fills itself with the window colour until the root paints over it.
class EmbeddingView : public QWidget {
    Q_OBJECT
public:
    explicit EmbeddingView(QWidget* parent = nullptr);
    ~EmbeddingView() override;

    // Takes `root` over (a previous root is deleted) and lets it fill the view.
    void setRootWidget(QWidget* root);
    QWidget* rootWidget() const { return m_root; }

private:
    QPointer<QWidget> m_root;
};

} // namespace toolkit
