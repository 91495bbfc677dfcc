#include "app/widgets/captions/CaptionTextPool.h"

#include "app/widgets/captions/CaptionText.h"

CaptionTextPool::CaptionTextPool(QWidget* holder)
    : m_holder(holder) {}

namespace {

constexpr std::size_t kKeptTexts = 32;

} // namespace

CaptionText* CaptionTextPool::take(QWidget* parent) {
    while (!m_kept.empty()) {
        QPointer<CaptionText> text = m_kept.back();
        m_kept.pop_back();
        if (text) {
            text->setParent(parent);
            return text;
        }
    }
    return new CaptionText(parent);
}

void CaptionTextPool::giveBack(CaptionText* text) {
    // A page of rows coming near takes about this many; more would only hold memory.
    if (!m_holder || m_kept.size() >= kKeptTexts) {
        delete text;
        return;
    }
    // Rows give back only texts without a selection; the next row's caption replaces the
    // old one, which is left in place since emptying it would lay it out once more.
    text->setParent(m_holder);
    m_kept.emplace_back(text);
}
