#pragma once

#include "toolkit/core/Errors.h"

#include <QCborValue>

#include <memory>
#include <optional>

namespace toolkit {

class EventSink;

// The sending side of an event channel. Both calls run on the main thread; an error
// returned here becomes the error reply of the listen or cancel request.
class StreamHandler {
public:
    virtual ~StreamHandler() = default;

    // A listener arrived. Keep `sink` to send events; it goes inert when the stream is
    // cancelled, re-listened or the channel goes away.
    virtual std::optional<ChannelError> onListen(const QCborValue& arguments,
                                                 std::shared_ptr<EventSink> sink) = 0;
    // The listener went away.
    virtual std::optional<ChannelError> onCancel(const QCborValue& arguments) = 0;
};

} // namespace toolkit
