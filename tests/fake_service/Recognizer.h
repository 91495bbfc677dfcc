#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace fakeservice {

// A streaming speech recogniser for one live task: 16 kHz mono signed 16-bit little-endian
// audio in, the running hypothesis out, with its own voice detection deciding where an
// utterance ends. Created, fed and destroyed on one worker thread, never on the socket's: a
// step can take half a second.
class Recognizer {
public:
    struct Step {
        std::optional<QString> partial; // the utterance in progress, when its text changed
        std::optional<QString> settled; // an utterance ended at a pause: its final text
    };

    virtual ~Recognizer() = default;

    // `pcm` holds whole samples, in arrival order.
    virtual Step feed(const QByteArray& pcm) = 0;
    // The audio ended: the final text of the utterance in progress, if one was heard.
    virtual std::optional<QString> finish() = 0;
};

// Makes the recogniser of one task, on the worker thread; throws std::runtime_error when it
// cannot (a missing model).
using RecognizerFactory = std::function<std::unique_ptr<Recognizer>()>;

} // namespace fakeservice
