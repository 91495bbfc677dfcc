#pragma once

// The host's end of the capture channels as far as the audio benchmarks need it: a start and
// stop that succeed, and an audio stream the benchmark feeds buffers into.
#include "app/services/ScreenCaptureService.h"
#include "toolkit/channels/EventChannel.h"
#include "toolkit/channels/EventSink.h"
#include "toolkit/channels/InProcessMessengerPair.h"
#include "toolkit/channels/MethodChannel.h"
#include "toolkit/channels/StreamHandler.h"

#include <QCborValue>
#include <QCoreApplication>

#include <ctime>
#include <memory>

namespace audiobench {

inline double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

class BenchAudioStream final : public toolkit::StreamHandler {
public:
    std::optional<toolkit::ChannelError>
    onListen(const QCborValue&, std::shared_ptr<toolkit::EventSink> sink) override {
        this->sink = std::move(sink);
        return std::nullopt;
    }
    std::optional<toolkit::ChannelError> onCancel(const QCborValue&) override {
        sink.reset();
        return std::nullopt;
    }
    std::shared_ptr<toolkit::EventSink> sink;
};

inline QCoro::Task<QCborValue> answerCapture(toolkit::MethodCall call) {
    if (call.method == QLatin1String("startCapture") ||
        call.method == QLatin1String("stopCapture")) {
        co_return QCborValue(nullptr);
    }
    co_return QCborValue(true);
}

// The real channel objects on the host's side of an in-process messenger.
struct BenchCaptureHost {
    toolkit::InProcessMessengerPair pair;
    toolkit::MethodChannel methods{pair.hostSide(), ScreenCaptureService::kMethodChannelName};
    toolkit::EventChannel events{pair.hostSide(), ScreenCaptureService::kEventChannelName};
    std::shared_ptr<BenchAudioStream> stream = std::make_shared<BenchAudioStream>();

    BenchCaptureHost() {
        methods.setMethodCallHandler(answerCapture);
        events.setStreamHandler(stream);
    }
};

template <typename Done> void pumpUntil(Done done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace audiobench
