// The live reader over a three-hour session (10,000 rows, a source and a translation each):
// the time to apply one caption revision to the newest row and repaint the window (median and
// 99th percentile; goal under 4 ms at the 99th), scrolling the shown rows from top to bottom,
// the resident memory of the process and the text widgets the list holds. Run with
// QT_QPA_PLATFORM=offscreen.
#include "app/core/CaptionReducer.h"
#include "app/screens/home/live/CaptionListView.h"
#include "app/screens/home/live/LiveCaptionReader.h"
#include "app/widgets/captions/CaptionText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 10'000;

CaptionSegment spoken(int n, qint64 revision, const QString& text, CaptionKind kind) {
    const QString id = (kind == CaptionKind::source ? QStringLiteral("s-") : QStringLiteral("t-")) +
                       QString::number(n);
    return CaptionSegment(
        id, kind, 0, QStringLiteral("system"), revision, text, CaptionStatus::completed,
        kind == CaptionKind::translation ? std::optional<QString>(QStringLiteral("s-%1").arg(n))
                                         : std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, QStringLiteral("en"),
        kind == CaptionKind::source ? std::optional<qint64>(n % 3) : std::nullopt, std::nullopt);
}

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

struct Session {
    CaptionReducer reducer;
    std::unique_ptr<QWidget> window;
    LiveCaptionReader* reader = nullptr;
    LiveSessionState state;

    Session() {
        for (int n = 0; n < kRows; ++n) {
            reducer.apply(spoken(n, 1,
                                 QStringLiteral("Sentence %1 of the talk, said at some length so "
                                                "that it wraps like speech does")
                                     .arg(n),
                                 CaptionKind::source));
            reducer.apply(spoken(n, 1,
                                 QStringLiteral("第 %1 句话的译文，长度和真实的字幕差不多").arg(n),
                                 CaptionKind::translation));
        }
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        reader = new LiveCaptionReader;
        layout->addWidget(reader);
        state.realtimeActive = true;
        state.outcome = QStringLiteral("active");
        state.sessionKey = QStringLiteral("bench");
        state.reducer = &reducer;
        reader->setSession(state);
        window->show();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        window->repaint();
    }
};

// The main thread's own time: the part of a wall-clock figure that other processes on a busy
// machine cannot inflate.
double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

void BM_ReviseNewestRowAndRepaint(benchmark::State& state) {
    Session session;
    std::vector<double> times;
    std::vector<double> cpuTimes;
    std::vector<double> turnTimes;
    qint64 revision = 2;
    int iteration = 0;
    for (auto _ : state) {
        // A sentence that grows revision by revision, as a live caption does, then starts over.
        QString growing = QStringLiteral("第 9999 句话的译文");
        for (int words = 0; words < iteration % 16; ++words) {
            growing += QStringLiteral("，再多几个字");
        }
        ++iteration;
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMilliseconds();
        session.reducer.apply(spoken(kRows - 1, revision++, growing, CaptionKind::translation));
        session.reader->refresh();
        session.window->repaint();
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        cpuTimes.push_back(threadCpuMilliseconds() - cpuStart);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        // The layout and follow jump the change scheduled: the rest of the same frame.
        QCoreApplication::processEvents();
        turnTimes.push_back(threadCpuMilliseconds() - cpuStart);
    }
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["cpu_median_ms"] = percentile(cpuTimes, 0.5);
    state.counters["cpu_p99_ms"] = percentile(cpuTimes, 0.99);
    state.counters["frame_cpu_median_ms"] = percentile(turnTimes, 0.5);
    state.counters["frame_cpu_p99_ms"] = percentile(turnTimes, 0.99);
    state.counters["rss_MB"] = residentMegabytes();
    // Rows hold text widgets only near the view: this stays far below two per shown row.
    state.counters["text_widgets"] =
        static_cast<double>(session.reader->list()->findChildren<CaptionText*>().size());
}
BENCHMARK(BM_ReviseNewestRowAndRepaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400);

void BM_ScrollTopToBottom(benchmark::State& state) {
    Session session;
    QScrollBar* bar = session.reader->list()->scrollArea()->verticalScrollBar();
    int steps = 0;
    for (auto _ : state) {
        bar->setValue(0);
        session.window->repaint();
        QElapsedTimer timer;
        timer.start();
        steps = 0;
        while (bar->value() < bar->maximum()) {
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            session.window->repaint();
            ++steps;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        session.reader->resumeFollowing();
    }
    state.counters["pages"] = steps;
    state.counters["rss_MB"] = residentMegabytes();
    state.counters["text_widgets"] =
        static_cast<double>(session.reader->list()->findChildren<CaptionText*>().size());
}
BENCHMARK(BM_ScrollTopToBottom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
