#include "toolkit/embedding/EmbeddingView.h"

#include <QVBoxLayout>

namespace toolkit {

EmbeddingView::EmbeddingView(QWidget* parent)
    : QWidget(parent) {
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

EmbeddingView::~EmbeddingView() {
    // The root first, while the view is still whole: its teardown may look up its parents.
    delete m_root;
}

void EmbeddingView::setRootWidget(QWidget* root) {
    if (root == m_root) {
        return;
    }
    delete m_root;
    m_root = root;
    if (root) {
        layout()->addWidget(root);
    }
}

} // namespace toolkit
