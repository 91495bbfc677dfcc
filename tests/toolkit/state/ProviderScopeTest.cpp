/*
 * Checks how widgets find a container through the ProviderScope above them, and what happens to
 * both at destruction. CountLabel shows the container's value while alive and reads it once more
 * as it dies, which reveals whether the container is still reachable at that moment. One test lets
 * the scope provide the container, the other hands it an existing one.
 */
#include "toolkit/state/ProviderScope.h"
#include "toolkit/state/Provider.h"

#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace toolkit::state;

namespace {

// A widget that listens to a cell and reads another one while it goes away.
class CountLabel : public QLabel {
public:
    CountLabel(const StateProvider<int>& count, std::vector<int>& readOnExit, QWidget* parent)
        : QLabel(parent)
        , m_count(count)
        , m_readOnExit(readOnExit) {}

    // Must be called once the label sits below a scope. The function returns void because a failed
    // ASSERT leaves it with a bare return.
    void attach() {
        ProviderContainer* container = ProviderScope::containerOf(this);
        ASSERT_NE(container, nullptr);
        // The immediate call fills in the text at once, so the label does not stay blank until the
        // first change.
        m_subscription = container->listen(
            m_count, [this](int, int next) { setText(QString::number(next)); }, true);
    }

    // The body runs before the QLabel part is destroyed, so the label is still in the widget tree
    // and can look up its scope.
    ~CountLabel() override {
        if (auto* container = ProviderScope::containerOf(this)) {
            m_readOnExit.push_back(container->read(m_count));
        }
    }

private:
    StateProvider<int> m_count;
    std::vector<int>& m_readOnExit;
    // As a member it goes after the destructor body and before the QLabel base that its callback
    // writes to.
    Subscription m_subscription;
};

} // namespace

TEST(ProviderScope, WidgetsFindTheContainerOfTheirWindow) {
    StateProvider<int> count{[](Ref&) { return 3; }, QStringLiteral("count")};
    std::vector<int> readOnExit;
    std::vector<int> disposed;
    Provider<int> service{[&](Ref& ref) {
                              ref.onDispose([&disposed] { disposed.push_back(1); });
                              return 0;
                          },
                          QStringLiteral("service")};

    // Allocated on the heap so that the test chooses when it dies. Deleting it takes the page
    // along, and the page takes the label.
    auto* scope = new ProviderScope();
    auto* page = new QWidget();
    scope->setChild(page);
    auto* label = new CountLabel(count, readOnExit, page);
    label->attach();
    EXPECT_EQ(ProviderScope::containerOf(label), &scope->container());
    EXPECT_EQ(ProviderScope::containerOf(scope), &scope->container());
    QWidget stray;
    EXPECT_EQ(ProviderScope::containerOf(&stray), nullptr);
    EXPECT_EQ(ProviderScope::containerOf(nullptr), nullptr);

    EXPECT_EQ(label->text(), QStringLiteral("3"));
    scope->container().set(count, 4);
    EXPECT_EQ(label->text(), QStringLiteral("4"));
    // Creates the cell. Without an instance there would be nothing to dispose, and the last check
    // would find an empty list.
    scope->container().read(service);

    // Children go first, while the container is still there; then the container's cells.
    delete scope;
    EXPECT_EQ(readOnExit, (std::vector<int>{4}));
    EXPECT_EQ(disposed, (std::vector<int>{1}));
}

TEST(ProviderScope, ReferencedContainerOutlivesTheScope) {
    StateProvider<int> count{[](Ref&) { return 1; }, QStringLiteral("count")};
    ProviderContainer container;
    std::vector<int> readOnExit;
    {
        ProviderScope scope(container);
        // The scope is the label's parent and deletes it at the end of the block.
        auto* label = new CountLabel(count, readOnExit, &scope);
        label->attach();
        container.set(count, 2);
        EXPECT_EQ(label->text(), QStringLiteral("2"));
    }
    EXPECT_EQ(readOnExit, (std::vector<int>{2}));
    // A re-created cell would start at 1 again. Reading 2 proves that the scope left the container
    // and its cells alone.
    EXPECT_EQ(container.read(count), 2);
}
