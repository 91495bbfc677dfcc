#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace toolkit::state {

class ProviderContainer;

// The widget that makes a container reachable from every widget below it. It either owns the
// container (destroyed after its child widgets) or refers to one owned elsewhere.
class ProviderScope : public QWidget {
    Q_OBJECT

public:
    // Owns a new, empty container.
    explicit ProviderScope(QWidget* parent = nullptr);
    // Owns `container` (for example one with overrides set up by a test).
    explicit ProviderScope(std::unique_ptr<ProviderContainer> container, QWidget* parent = nullptr);
    // Refers to `container`, which must outlive this scope.
    explicit ProviderScope(ProviderContainer& container, QWidget* parent = nullptr);
    ~ProviderScope() override;

    ProviderContainer& container() const { return *m_container; }

    // Places `child` as the one widget filling this scope (replacing and deleting an earlier one).
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }

    // The container of the nearest scope at or above `widget`, or null.
    static ProviderContainer* containerOf(const QWidget* widget);

private:
    std::unique_ptr<ProviderContainer> m_owned;
    ProviderContainer* m_container;
    QPointer<QWidget> m_child;
};

} // namespace toolkit::state
