// Main-thread time of one whole theme switch (the change and every animation frame, painting
// included) over a workspace-sized tree of 2,000 widgets. Goal: under 100 ms in all.
#include "app/design_system/ThemeService.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <memory>

namespace {

// The target at which workspaceTree stops adding rows, not an exact size. The count starts at 3
// and grows by five, so it first reaches 2000 after 400 rows, at 3 + 5 * 400 = 2003.
constexpr int kWidgets = 2000;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Rows of a label, a field, a check box and two buttons, as a settings or history pane has.
std::unique_ptr<QWidget> workspaceTree() {
    auto window = std::make_unique<QWidget>();
    window->resize(900, 680);
    auto* outer = new QVBoxLayout(window.get());
    auto* scroll = new QScrollArea(window.get());
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    int created = 3; // window, scroll area, content
    for (int row = 0; created < kWidgets; ++row) {
        grid->addWidget(new QLabel(QStringLiteral("Row %1").arg(row)), row, 0);
        grid->addWidget(new QLineEdit(QStringLiteral("text %1").arg(row)), row, 1);
        grid->addWidget(new QCheckBox(QStringLiteral("option")), row, 2);
        grid->addWidget(new QPushButton(QStringLiteral("Open")), row, 3);
        grid->addWidget(new QPushButton(QStringLiteral("Delete")), row, 4);
        created += 5;
    }
    // The content already has its grid when the scroll area takes ownership of it, an order Qt
    // requires for the widget to show.
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return window;
}

// Polls until the condition holds or ten seconds have passed, and returns the same way in both
// cases, so a caller that must tell them apart has to test the condition again.
void pumpUntil(const std::function<bool()>& done) {
    QDeadlineTimer bound(10'000);
    while (!done() && !bound.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void BM_ThemeSwitch(benchmark::State& state) {
    auto& application = *qobject_cast<QApplication*>(QCoreApplication::instance());
    ThemeService service(application, Brightness::light);
    auto window = workspaceTree();
    window->show();
    pumpUntil([&] { return window->isVisible(); });
    QCoreApplication::processEvents();

    // The service starts light, so the first switch must go to dark. The value flips after each
    // iteration, so no iteration asks for the brightness already set.
    Brightness next = Brightness::dark;
    auto* animation = service.findChild<QAbstractAnimation*>();
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        service.setForcedBrightness(next);
        // This wait ends at once if the animation is stopped, so it relies on setForcedBrightness
        // having started it before returning.
        pumpUntil([&] { return animation->state() == QAbstractAnimation::Stopped; });
        // The last frame's restyle and repaint.
        QCoreApplication::processEvents();
        state.SetIterationTime(threadCpuSeconds() - start);
        next = next == Brightness::dark ? Brightness::light : Brightness::dark;
    }
    // findChildren leaves out the window itself, hence the added one. It also finds widgets Qt
    // creates inside the scroll area, so the figure exceeds the 2003 counted while building.
    state.counters["widgets"] = static_cast<double>(window->findChildren<QWidget*>().size() + 1);
}
BENCHMARK(BM_ThemeSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

// Widgets need a QApplication, so it is built before any benchmark runs. It also removes Qt's own
// options from argc and argv before the benchmark library parses the rest.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
